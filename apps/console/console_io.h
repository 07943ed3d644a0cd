// The console's own output routines: usage, fatal exit, progress.
#pragma once

#if defined(__GNUC__)
#define CON_PRINTF_FORMAT(fmt, first) __attribute__((format(printf, fmt, first)))
#else
#define CON_PRINTF_FORMAT(fmt, first)
#endif

// Prints the usage text on standard output and ends the process with exit code 0.
[[noreturn]] void con_usage();
// Prints the formatted message and "\nProgram aborted.\n" on standard error; ends the process with exit code 1.
[[noreturn]] void con_abort(const char* format, ...) CON_PRINTF_FORMAT(1, 2);
// The transfers' progress printer: rewrites the progress line in place; asks for an abort once a console control
// event has interrupted the transfer (transfer_guard.h).
int con_progress(unsigned percent);
