// The console's command line: i, r, w FILE MODE, v FILE or f FILE, and the options --verify (w), --wait and
// --repeat (i, w, v) after the command's own arguments.
#pragma once
#include <cstdint>

enum class Command { usage, query, dump, update, verify, file_info };

struct CommandLine {
  Command command = Command::usage;
  const char* file_name = nullptr;  // update, verify and file_info, as typed
  uint32_t mode = 0xFFFFFFFF;       // update only; anything but 0 or 1 is refused by the caller
  bool verify = false;              // update: read every page back afterwards
  bool wait = false;                // wait for a module to be attached
  bool repeat = false;              // then module after module, until Ctrl+C (implies wait)
};

// Matching is exact and case-sensitive; extra arguments are ignored, but an option the command does not take asks
// for the usage text, as does anything unknown.
CommandLine con_parse_command_line(int argc, const char* const* argv);
