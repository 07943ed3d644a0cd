// --report FILE: one JSON line per module that r, w or v worked on, appended to FILE as soon as the module's
// outcome is known (report_record.h and report_file.h say what a line holds and how it is written).
#pragma once
#include "command_entry.h"

// Before any module is touched: a report file that cannot be opened for appending ends the run (con_abort).
void con_check_report(const ParsedCommand& line);
// Runs the command on the open module; with --report, appends the module's record after it. A record that cannot
// be written fails the command, with "Cannot write report: REASON" after its outcome.
CommandOutcome con_run_module_command(const ParsedCommand& line, ModuleSession* module);
