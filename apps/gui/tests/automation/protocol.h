// The line protocol of z512uia: one command line in, one reply line out, UTF-8.
// Inside a text, a backslash, carriage return, line feed and tab are written \\ \r \n \t, so that every text
// fits on one line and a reply can list several texts separated by tabs.
#pragma once
#include <string>
#include <vector>

#include "line_escape.h"

std::wstring wide_from_utf8(const std::string& text);
std::string utf8_from_wide(const std::wstring& text);

// A command: its first word, and the rest of the line split at single blanks (words) or taken whole (rest).
struct Command {
  std::string name;
  std::vector<std::string> words;
  std::string rest;  // everything after the name and one blank, still escaped
};
Command parse_command(const std::string& line);

// Replies.
std::string reply_ok(const std::string& payload = {});
std::string reply_ok_fields(const std::vector<std::string>& texts);  // texts escaped, joined by tabs
std::string reply_err(const std::string& reason);
