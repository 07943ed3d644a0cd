// The console's command line: i, r, or w FILE MODE.
#pragma once
#include <cstdint>

enum class Command { usage, query, dump, update };

struct CommandLine {
  Command command = Command::usage;
  const char* file_name = nullptr;  // update only, as typed
  uint32_t mode = 0xFFFFFFFF;       // update only; anything but 0 or 1 is refused by the caller
};

// Matching is exact and case-sensitive; extra arguments are ignored; anything unknown asks for the usage text.
CommandLine con_parse_command_line(int argc, const char* const* argv);
