// What a record says about where and when it was made: the computer's name, a file's full path, the UTC time.
#pragma once
#include <chrono>
#include <string>

// The computer's name (its DNS host name on Windows, the host name elsewhere) as UTF-8; empty when unknown.
std::string host_computer_name();
// The full path of a UTF-8 file name, relative to the current folder; the name itself when it cannot be made.
std::string host_full_path(const char* name);
// "2026-12-17T21:38:05Z": ISO 8601 in UTC, whole seconds.
std::string host_utc_time_text(std::chrono::system_clock::time_point time);
