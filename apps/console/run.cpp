#include "run.h"

#include "command_line.h"
#include "command_table.h"
#include "console_io.h"
#include "console_text.h"
#include "exit_code.h"
#include "module_name.h"
#include "module_report.h"
#include "module_session.h"
#include "module_wait.h"
#include "option_table.h"
#include "program_version.h"

namespace {

RunOutcome outcome_of(CommandOutcome outcome) {
  return outcome == CommandOutcome::succeeded ? RunOutcome::completed : RunOutcome::command_failed;
}

}  // namespace

int con_run(const std::vector<std::string>& args) {
  console_printf(ConsoleStream::out, "** Z512 firmware backup/update utility v%d.%02d **\n", kVersionMajor,
                 kVersionMinor);

  const ParseResult parsed = con_parse_command_line(args, con_commands(), con_options());
  if (parsed.status != ParseStatus::command) {
    con_usage();
    return con_exit_code(parsed.status == ParseStatus::usage_asked ? RunOutcome::usage_asked
                                                                   : RunOutcome::not_understood);
  }
  const ParsedCommand& line = parsed.line;
  // A module name is part of the command line: one that is none is not understood, before anything is checked.
  ModuleId chosen{};
  const char* module_name = line.option_value("--module");
  if (module_name != nullptr && !parse_module_name(module_name, &chosen)) {
    console_printf(ConsoleStream::out, "Not a module name: %s\n", module_name);
    con_usage();
    return con_exit_code(RunOutcome::not_understood);
  }
  if (line.command->check != nullptr) line.command->check(line);
  con_check_report(line);
  if (line.command->module == ModuleUse::none) return con_exit_code(outcome_of(line.command->run(line, nullptr)));
  // The list takes each module's lock itself, one at a time.
  if (line.command->module == ModuleUse::every) return con_exit_code(outcome_of(line.command->run(line, nullptr)));

  if (line.has_option("--wait") || line.has_option("--repeat")) {
    return con_run_waiting(line, module_name != nullptr ? &chosen : nullptr);
  }
  ModuleSession module = con_open_module(module_name != nullptr ? &chosen : nullptr);
  const CommandOutcome outcome = con_run_module_command(line, &module);
  con_close_module(module);
  return con_exit_code(outcome_of(outcome));
}
