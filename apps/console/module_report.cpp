#include "module_report.h"

#include <chrono>
#include <cstring>
#include <string>

#include "commands.h"
#include "file_info.h"
#include "console_io.h"
#include "host_facts.h"
#include "module_output.h"
#include "program_version.h"
#include "run_events.h"
#include "report_file.h"
#include "report_record.h"
#include "sha256.h"
#include "status_texts.h"

namespace {

// What the module holds once the command is over: w may have changed it, r and v never do.
FirmwareInfo firmware_after(const ParsedCommand& line, const ModuleSession& module, const FirmwareInfo& before) {
  const CommandResult& result = module.result;
  if (line.command->id != CommandId::update || !result.wrote) return before;
  if (result.after_known) return result.after;
  // A failed update may have changed the flash: the module says what it holds now (size 0 when the query fails).
  FirmwareInfo now = {};
  if (!boot_read_firmware_info(module.device, &now, nullptr)) now = FirmwareInfo{};
  return now;
}

ReportRecord record_of(const ParsedCommand& line, const ModuleSession& module, const FirmwareInfo& before,
                       CommandOutcome outcome) {
  const CommandResult& result = module.result;
  ReportRecord record;
  record.computer = host_computer_name();
  record.program = kProgramAndVersion;
  record.command = line.command->name;
  record.module = module.name;
  record.bootrom_known = module.bootrom_read;
  record.device = boot_device_name_text(module.bootrom);
  record.bootrom_version = module.bootrom.bootrom_version;
  record.before = before;
  record.after = firmware_after(line, module, before);
  if (!result.file.empty()) record.file = host_full_path(result.file.c_str());
  FileError status = FILE_OK;
  // The digest of what was loaded or saved; a file that could not be is not taken for it.
  if (result.file_whole && module.preloaded != nullptr) {
    record.file_sha256 = module.preloaded->sha256;  // taken when the run loaded the file
  } else if (result.file_whole && !file_sha256(result.file.c_str(), &record.file_sha256, &status)) {
    record.file_sha256.clear();
  }
  if (line.command->id == CommandId::update) {
    record.has_mode = true;
    record.mode = con_firmware_mode(line.argument(1));
  }
  record.verified = result.verified;
  record.outcome = con_outcome_word(result, outcome);
  record.message = result.message;
  record.has_error = outcome != CommandOutcome::succeeded;
  record.error_code = result.error_code;
  record.error_text = result.has_error ? result.error_text : nullptr;
  record.has_address = result.has_address;
  record.address = result.address;
  return record;
}

// Appends the record, with its time and duration from started; false (with the reason printed) when it could not be.
bool append_record(const char* report, ReportRecord record, ReportClock started) {
  record.started = started.time;
  const auto elapsed = std::chrono::steady_clock::now() - started.steady;
  record.duration_ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
  FileError status = FILE_OK;
  if (report_file_append(report, report_line(record), &status)) return true;
  con_printf(ConsoleStream::out, "Cannot write report: %s\n", file_error_text(status));
  return false;
}

}  // namespace

ReportClock con_report_clock() {
  return {std::chrono::system_clock::now(), std::chrono::steady_clock::now()};
}

void con_check_report(const ParsedCommand& line) {
  const char* report = line.option_value(OptionId::report);
  if (report == nullptr) return;
  FileError status = FILE_OK;
  if (!report_file_check(report, &status)) {
    con_abort_status(RunOutcome::aborted, status, file_error_text(status), "Cannot open report %s: %s\n", report,
                     file_error_text(status));
  }
}

CommandOutcome con_run_module_command(const ParsedCommand& line, ModuleSession* module) {
  module->result = CommandResult{};
  const FirmwareInfo before = module->firmware;  // w loads the file's descriptor into module->firmware
  const ReportClock started = con_report_clock();
  CommandOutcome outcome = line.command->run(line, module);
  const char* report = line.option_value(OptionId::report);
  if (report != nullptr && !append_record(report, record_of(line, *module, before, outcome), started)) {
    outcome = CommandOutcome::failed;
  }
  con_event_result(line, *module, outcome);
  return outcome;
}

void con_report_session_failure(const ParsedCommand& line, const ModuleSession& module, ReportClock started) {
  con_event_result(line, module, CommandOutcome::failed);
  const char* report = line.option_value(OptionId::report);
  if (report == nullptr) return;
  ReportRecord record = record_of(line, module, module.firmware, CommandOutcome::failed);
  // The file the command would have worked with (w, v), neither loaded nor hashed.
  if (line.command->needed_arguments > 0) record.file = host_full_path(line.argument(0));
  append_record(report, record, started);  // the module has failed already; a failed record adds its line
}
