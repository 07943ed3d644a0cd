#include "command_line.h"

#include <cstdio>
#include <cstring>

CommandLine con_parse_command_line(int argc, const char* const* argv) {
  CommandLine line;
  if (argc < 2) return line;
  const char* first = argv[1];
  if (std::strcmp(first, "i") == 0) {
    line.command = Command::query;
  } else if (std::strcmp(first, "r") == 0) {
    line.command = Command::dump;
  } else if (std::strcmp(first, "w") == 0 && argc >= 4) {
    line.command = Command::update;
    line.file_name = argv[2];
    // "%lu" skips leading blanks and stops at the first non-digit; text without a number leaves all ones.
    // A value beyond 32 bits (possible where unsigned long is wider) is as invalid as all ones.
    unsigned long mode = 0xFFFFFFFFUL;
    std::sscanf(argv[3], "%lu", &mode);
    line.mode = static_cast<uint32_t>(mode);
    if (line.mode != mode) line.mode = 0xFFFFFFFFU;
  }
  return line;
}
