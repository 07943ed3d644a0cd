// --report FILE: one JSON line per module that r, w or v worked on, appended to FILE as soon as the module's
// outcome is known (report_record.h and report_file.h say what a line holds and how it is written).
#pragma once
#include <chrono>

#include "command_entry.h"

// When a module's work started: the wall clock for the record's time, the steady one for its duration.
struct ReportClock {
  std::chrono::system_clock::time_point time;
  std::chrono::steady_clock::time_point steady;
};
ReportClock con_report_clock();

// Before any module is touched: a report file that cannot be opened for appending ends the run (con_abort).
void con_check_report(const ParsedCommand& line);
// Runs the command on the open module; with --report, appends the module's record after it (a record that cannot
// be written fails the command, with "Cannot write report: REASON" after its outcome); then reports its result.
CommandOutcome con_run_module_command(const ParsedCommand& line, ModuleSession* module);
// Reports the result of a module whose session failed (--wait, --repeat, several modules) since started and, with
// --report, appends its record: the reason in module.result, and what the boot loader had reported by then.
void con_report_session_failure(const ParsedCommand& line, const ModuleSession& module, ReportClock started);
