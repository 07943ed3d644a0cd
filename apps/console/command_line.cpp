/*
 * Turns the argument list into a command, its arguments and its options in one scan, then checks
 * them against both tables. The scan takes out the options the table knows, with their values, and
 * keeps pointers to the other words, the first of which names the command. Checks that depend on
 * the command wait until the scan is over, because an option may stand before it. A failed check
 * returns at once, without the partly parsed line.
 */
#include "command_line.h"

namespace {

bool asks_for_help(const std::string& arg) {
  return arg == "/?" || arg == "-h" || arg == "--help";
}

// A bare "--" or a single-dash word does not count, so as an extra argument it is ignored.
bool looks_like_option(const std::string& arg) {
  return arg.size() > 2 && arg.compare(0, 2, "--") == 0;
}

const OptionEntry* find_option(OptionTable options, const std::string& arg) {
  for (const OptionEntry& option : options) {
    if (arg == option.name) return &option;
  }
  return nullptr;
}

const CommandEntry* find_command(CommandTable commands, const std::string& name) {
  for (const CommandEntry& command : commands) {
    if (name == command.name) return &command;
  }
  return nullptr;
}

ParseResult not_understood() {
  ParseResult result;
  result.status = ParseStatus::not_understood;
  return result;
}

}  // namespace

ParseResult con_parse_command_line(const std::vector<std::string>& args, CommandTable commands, OptionTable options) {
  if (args.empty()) return ParseResult{};

  ParsedCommand line;
  std::vector<const std::string*> words;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const OptionEntry* option = find_option(options, args[i]);
    if (option == nullptr) {
      words.push_back(&args[i]);
      continue;
    }
    if (line.has_option(option->id) && !option->repeatable) return not_understood();
    std::string value;
    if (option->value != nullptr) {
      // An option's name where its value should be is a value left out: "--backup --verify" names no backup.
      if (++i == args.size() || find_option(options, args[i]) != nullptr) return not_understood();
      value = args[i];
    }
    line.options.push_back({option, value});
  }

  // The scan has already run, so an option without its value is reported even on a line that asks
  // for help.
  if (!words.empty() && asks_for_help(*words[0])) return ParseResult{};
  if (words.empty()) return not_understood();
  line.command = find_command(commands, *words[0]);
  // The words point into args itself, so the difference is the command's index there, options
  // before it counted.
  line.command_at = static_cast<std::size_t>(words[0] - args.data());
  if (line.command == nullptr) return not_understood();

  const std::size_t given = words.size() - 1;
  const auto needed = static_cast<std::size_t>(line.command->needed_arguments);
  const std::size_t taken = needed + static_cast<std::size_t>(line.command->optional_arguments);
  if (given < needed) return not_understood();
  // Word 0 is the command. For r, taken is 0 + 1 = 1: word 1 is kept, word 2 is dropped unless it
  // looks like an option.
  for (std::size_t i = 1; i < words.size(); ++i) {
    if (i <= taken) {
      line.arguments.push_back(*words[i]);
    } else if (looks_like_option(*words[i])) {
      return not_understood();
    }
  }
  for (const OptionValue& option : line.options) {
    if (!option.option->commands.has(line.command->id)) return not_understood();
  }
  for (const OptionValue& option : line.options) {
    if (option.option->value_valid != nullptr && !option.option->value_valid(option.value)) return not_understood();
  }

  ParseResult result;
  result.status = ParseStatus::command;
  result.line = std::move(line);
  return result;
}

const char* ParsedCommand::argument(std::size_t index) const {
  return index < arguments.size() ? arguments[index].c_str() : nullptr;
}

bool ParsedCommand::has_option(OptionId id) const {
  return option_value(id) != nullptr;
}

// An option that takes no value is stored with an empty string, so nullptr means absent, which
// has_option relies on. A repeated option gives its first value; the pointer is into this object's
// options.
const char* ParsedCommand::option_value(OptionId id) const {
  for (const OptionValue& option : options) {
    if (option.option->id == id) return option.value.c_str();
  }
  return nullptr;
}

std::vector<std::string> ParsedCommand::option_values(OptionId id) const {
  std::vector<std::string> values;
  for (const OptionValue& option : options) {
    if (option.option->id == id) values.push_back(option.value);
  }
  return values;
}
