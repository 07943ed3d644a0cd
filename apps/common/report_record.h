// One record of a report file: what a program did to one module, as a line of JSON that production software reads
// back. Fields and values as the console's JSON contract says; a record's strings may hold any bytes (json_text).
#pragma once
#include <chrono>
#include <cstdint>
#include <string>

#include "z512/firmware/firmware_info.h"

struct ReportRecord {
  std::chrono::system_clock::time_point started;  // when the module's command started
  int64_t duration_ms = 0;
  std::string computer;
  std::string program;  // "z512fwtool 1.00"
  std::string command;  // "w", "r", "v"
  std::string module;   // "vexousbu:3"
  bool bootrom_known = true;  // false: the session failed before the boot loader said; device and bootrom null
  std::string device;         // the boot loader's device name, as it sent it
  uint32_t bootrom_version = 0;
  FirmwareInfo before = {};  // size 0: no valid firmware
  FirmwareInfo after = {};
  std::string file;         // full path; empty: none (r on a module without firmware)
  std::string file_sha256;  // empty: unknown
  bool has_mode = false;    // w
  uint32_t mode = 0;
  int verified = -1;  // 1 true, 0 false, -1 not verified
  std::string outcome;  // "passed", "failed", "aborted", "skipped"
  std::string message;  // the text output's sentence
  bool has_error = false;
  int32_t error_code = 0;  // with has_error; error_text nullptr: a failure without a status code
  const char* error_text = nullptr;
  bool has_address = false;  // the first difference, for a comparison that found one
  uint32_t address = 0;
};

// The record as one line of JSON, ended by "\n".
std::string report_line(const ReportRecord& record);
