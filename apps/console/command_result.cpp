/*
 * Formats a command's outcome once, then stores it in the module's result and prints it, so the
 * record and the console carry the same sentence. The two failure functions go through
 * con_say_outcome and add the status code with its text.
 */
#include "command_result.h"

#include <cstdarg>
#include <cstdio>

#include "module_output.h"
#include "status_texts.h"

void con_say_outcome(ModuleSession* module, const char* lead, const char* format, ...) {
  va_list args;
  va_start(args, format);
  // A longer sentence is cut to 511 characters, in the record as on the console.
  char text[512];
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  module->result.message = text;
  con_printf(ConsoleStream::out, "%s%s\n", lead, text);
}

void con_say_device_failure(ModuleSession* module, const char* lead, const char* what, DeviceError status) {
  con_say_outcome(module, lead, "%s: %s", what, device_error_text(status));
  module->result.has_error = true;
  module->result.error_code = status;
  module->result.error_text = device_error_text(status);
}

void con_say_file_failure(ModuleSession* module, const char* lead, const char* what, FileError status) {
  con_say_outcome(module, lead, "%s: %s", what, file_error_text(status));
  module->result.has_error = true;
  module->result.error_code = status;
  module->result.error_text = file_error_text(status);
}
