// A module command's outcome line, printed and kept in the session's CommandResult for a report of the run.
#pragma once
#include "command_entry.h"
#include "console_text.h"
#include "z512/device/device_error.h"
#include "z512/firmware/file_error.h"

// Prints the outcome's sentence on a line of its own, after lead ("" or "\n" after a progress line), and keeps it.
void con_say_outcome(ModuleSession* module, const char* lead, const char* format, ...) CONSOLE_PRINTF_FORMAT(3, 4);
// "what: reason" for a device or a file status code, kept with the code.
void con_say_device_failure(ModuleSession* module, const char* lead, const char* what, DeviceError status);
void con_say_file_failure(ModuleSession* module, const char* lead, const char* what, FileError status);
