// Reads the console's command line with the tables of commands and options (command_entry.h).
//
// The first argument that is not an option is the command; the arguments after it are its own, options may stand
// anywhere. No argument, or "/?", "-h" or "--help" as the command, asks for the usage text. An unknown command, a
// missing argument, an unknown option among the extra arguments, an option given twice (unless it is repeatable),
// without its value (or with one of the options' names as its value) or to a command that does not take it: the
// line is not understood. Other extra arguments are ignored.
#pragma once
#include <string>
#include <vector>

#include "command_entry.h"

enum class ParseStatus { command, usage_asked, not_understood };

struct ParseResult {
  ParseStatus status = ParseStatus::usage_asked;
  ParsedCommand line;  // status command only
};

// args: the arguments after the program's name, as UTF-8.
ParseResult con_parse_command_line(const std::vector<std::string>& args, CommandTable commands, OptionTable options);
