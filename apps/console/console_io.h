// The console's own output routines: usage, fatal exit, progress.
#pragma once
#include <cstdint>
#include <string>

#include "command_entry.h"
#include "console_text.h"
#include "exit_code.h"

// The usage text: its five fixed lines, then a line for each command and option of the tables that has one.
std::string con_usage_text(CommandTable commands, OptionTable options);
// Prints the usage text of the console's tables on standard output.
void con_usage();
// Prints the formatted message and "\nProgram aborted.\n" on standard error; ends the process with the exit code
// of an aborted run.
[[noreturn]] void con_abort(const char* format, ...) CONSOLE_PRINTF_FORMAT(1, 2);
// Discovery met several modules where one was looked for: "Multiple devices connected!" and "Cannot connect to
// device" as con_abort ends; with --json the error's record says both and carries "reason": "several_modules",
// which no module at all does not.
[[noreturn]] void con_abort_several_modules();
// The same, ending the process with the exit code of outcome: a session that fails after its command has sent a
// flash request ends as a failed command.
[[noreturn]] void con_abort_as(RunOutcome outcome, const char* format, ...) CONSOLE_PRINTF_FORMAT(2, 3);
// The same for a failure with a device or file status code, which --json reports with the message.
[[noreturn]] void con_abort_status(RunOutcome outcome, int32_t code, const char* code_text, const char* format, ...)
    CONSOLE_PRINTF_FORMAT(4, 5);
// The transfers' progress printer: rewrites the progress line in place (on a module's thread: the board of
// module_output.h); asks for an abort once a console control
// event has interrupted the transfer (transfer_guard.h).
int con_progress(unsigned percent);
