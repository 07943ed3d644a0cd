#include "run.h"

#include "command_line.h"
#include "command_table.h"
#include "console_io.h"
#include "console_text.h"
#include "exit_code.h"
#include "file_info.h"
#include "module_group.h"
#include "module_name.h"
#include "module_output.h"
#include "module_report.h"
#include "module_session.h"
#include "module_wait.h"
#include "option_table.h"
#include "program_version.h"
#include "run_events.h"
#include "transfer_guard.h"

namespace {

const char* const kNotUnderstood = "Command line not understood.";

RunOutcome outcome_of(CommandOutcome outcome) {
  return outcome == CommandOutcome::succeeded ? RunOutcome::completed : RunOutcome::command_failed;
}

// The modules named with --module, each once; false when a name is none (said in a line) or repeats one.
bool read_module_names(const ParsedCommand& line, std::vector<ModuleId>* chosen) {
  for (const std::string& name : line.option_values(OptionId::module)) {
    ModuleId id{};
    if (!parse_module_name(name.c_str(), &id)) {
      con_printf(ConsoleStream::out, "Not a module name: %s\n", name.c_str());
      con_event_error("Not a module name: " + name, 0, nullptr);
      return false;
    }
    for (const ModuleId& earlier : *chosen) {
      if (earlier.driver == id.driver && earlier.slot == id.slot) {
        con_event_error(kNotUnderstood, 0, nullptr);
        return false;
      }
    }
    chosen->push_back(id);
  }
  return true;
}

// Several modules at once take no file name of their own for a dump (each module gets its own generated name),
// and wait for modules only as a station: --repeat with --all.
bool several_understood(const ParsedCommand& line, const std::vector<ModuleId>& chosen) {
  const bool all = line.has_option(OptionId::all);
  if (all && !chosen.empty()) return false;
  if (line.argument(0) != nullptr && line.command->id == CommandId::dump) return false;
  if (line.has_option(OptionId::wait)) return false;
  return all || !line.has_option(OptionId::repeat);
}

// A command line that is not understood (or asks for help): the usage text, or with --json the error's record.
int refuse(RunOutcome outcome) {
  if (outcome == RunOutcome::not_understood) con_event_error(kNotUnderstood, 0, nullptr);
  if (!con_json()) con_usage();
  return con_exit_code(outcome);
}

int run_parsed(const ParseResult& parsed) {
  if (parsed.status != ParseStatus::command) {
    return refuse(parsed.status == ParseStatus::usage_asked ? RunOutcome::usage_asked : RunOutcome::not_understood);
  }
  const ParsedCommand& line = parsed.line;
  // Module names are part of the command line: one that is none is not understood, before anything is checked;
  // so is a command line that several modules cannot serve.
  std::vector<ModuleId> names;
  const bool several = line.has_option(OptionId::all) || line.option_values(OptionId::module).size() > 1;
  if (!read_module_names(line, &names)) {
    if (!con_json()) con_usage();
    return con_exit_code(RunOutcome::not_understood);
  }
  if (several && !several_understood(line, names)) return refuse(RunOutcome::not_understood);
  if (line.command->check != nullptr) line.command->check(line);
  con_check_report(line);
  if (line.command->module == ModuleUse::none) return con_exit_code(outcome_of(line.command->run(line, nullptr)));
  // The list takes each module's lock itself, one at a time.
  if (line.command->module == ModuleUse::every) return con_exit_code(outcome_of(line.command->run(line, nullptr)));

  // A file whose digest is pinned is loaded and checked before any module is touched, and every module gets the
  // bytes that were checked.
  FileContents firmware;
  if (line.has_option(OptionId::sha256) && !con_load_run_firmware(line, &firmware)) {
    return con_exit_code(RunOutcome::command_failed);
  }
  if (several) {
    return line.has_option(OptionId::repeat) ? con_run_station(line, &firmware)
                                             : con_run_modules(line, names, &firmware);
  }
  const ModuleId* chosen = names.empty() ? nullptr : &names.front();
  if (line.has_option(OptionId::wait) || line.has_option(OptionId::repeat)) {
    return con_run_waiting(line, chosen, &firmware);
  }
  ModuleSession module = con_open_module(chosen);
  if (firmware.holds != FileHolds::nothing) module.preloaded = &firmware;
  const CommandOutcome outcome = con_run_module_command(line, &module);
  con_close_module(module);
  return con_exit_code(outcome_of(outcome));
}

}  // namespace

int con_run(const std::vector<std::string>& args) {
  const ParseResult parsed = con_parse_command_line(args, con_commands(), con_options());
  con_choose_json(parsed, args);
  con_printf(ConsoleStream::out, "** Z512 firmware backup/update utility v%d.%02d **\n", kVersionMajor, kVersionMinor);
  con_event_start(parsed, args);
  // For programs every way out ends with its record, also Ctrl+C: it stops a transfer at its next block, or a
  // wait, and the run ends as it does then.
  if (con_json()) con_guard_begin();
  const int exit_code = run_parsed(parsed);
  if (con_json()) con_guard_end();
  con_event_end(exit_code);
  return exit_code;
}
