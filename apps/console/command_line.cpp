#include "command_line.h"

#include <cstdio>
#include <cstring>

namespace {

bool is(const char* argument, const char* word) {
  return std::strcmp(argument, word) == 0;
}

// The options after the command's own arguments; false when one of them does not go with the command.
bool read_options(int argc, const char* const* argv, int first, CommandLine* line) {
  const bool waits =
      line->command == Command::query || line->command == Command::update || line->command == Command::verify;
  for (int i = first; i < argc; ++i) {
    if (is(argv[i], "--verify")) {
      if (line->command != Command::update) return false;
      line->verify = true;
    } else if (is(argv[i], "--wait") || is(argv[i], "--repeat")) {
      if (!waits) return false;
      line->wait = true;
      if (is(argv[i], "--repeat")) line->repeat = true;
    }
  }
  return true;
}

}  // namespace

CommandLine con_parse_command_line(int argc, const char* const* argv) {
  CommandLine line;
  if (argc < 2) return line;
  const char* first = argv[1];
  int options = 2;
  if (is(first, "i")) {
    line.command = Command::query;
  } else if (is(first, "r")) {
    line.command = Command::dump;
  } else if (is(first, "w") && argc >= 4) {
    line.command = Command::update;
    line.file_name = argv[2];
    // "%lu" skips leading blanks and stops at the first non-digit; text without a number leaves all ones.
    // A value beyond 32 bits (possible where unsigned long is wider) is as invalid as all ones.
    unsigned long mode = 0xFFFFFFFFUL;
    std::sscanf(argv[3], "%lu", &mode);
    line.mode = static_cast<uint32_t>(mode);
    if (line.mode != mode) line.mode = 0xFFFFFFFFU;
    options = 4;
  } else if ((is(first, "v") || is(first, "f")) && argc >= 3) {
    line.command = is(first, "v") ? Command::verify : Command::file_info;
    line.file_name = argv[2];
    options = 3;
  }
  if (line.command != Command::usage && !read_options(argc, argv, options, &line)) return CommandLine();
  return line;
}
