#include "console_io.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include "command_table.h"
#include "exit_code.h"
#include "module_output.h"
#include "option_table.h"
#include "run_events.h"
#include "transfer_guard.h"

namespace {

// Lines after the fixed ones keep their layout: the dash in the 34th column, continued lines under the text.
constexpr int kCommandSyntaxWidth = 17;  // after "    z512fwtool "
constexpr int kOptionSyntaxWidth = 28;   // after "    "
const char* const kContinuation = "\n                                   ";

std::string usage_line(const char* lead, int width, const std::string& syntax, const char* summary) {
  char head[64];
  std::snprintf(head, sizeof head, "%s%-*s - ", lead, width, syntax.c_str());
  std::string line = head;
  for (const char* at = summary; *at != '\0'; ++at) {
    if (*at == '\n') {
      line += kContinuation;
    } else {
      line += *at;
    }
  }
  return line + "\n";
}

}  // namespace

std::string con_usage_text(CommandTable commands, OptionTable options) {
  std::string text =
      "Syntax:\n"
      "    z512fwtool i                 - Query current firmware and display information.\n"
      "    z512fwtool r                 - Dump current firmware from flash into file\n"
      "                                   named \"modulename_version_date.bin\"\n"
      "    z512fwtool w filename {0|1}  - Update firmware from filename, fast_run = 0 or 1\n";
  for (const CommandEntry& command : commands) {
    if (command.usage_syntax != nullptr) {
      text += usage_line("    z512fwtool ", kCommandSyntaxWidth, command.usage_syntax, command.usage_summary);
    }
  }
  for (const OptionEntry& option : options) {
    const std::string syntax = option.value ? std::string(option.name) + " " + option.value : option.name;
    text += usage_line("    ", kOptionSyntaxWidth, syntax, option.usage_summary);
  }
  return text;
}

void con_usage() {
  console_write(ConsoleStream::out, con_usage_text(con_commands(), con_options()).c_str());
}

namespace {

// The fatal message on standard error, after whatever standard output holds so far (it belongs before it on a
// shared console); with --json the error's record (with its reason, when one is given) and the end instead. Ends
// the process.
[[noreturn]] void end_fatally(RunOutcome outcome, int32_t code, const char* code_text, std::string message,
                              const char* reason = nullptr) {
  const int exit_code = con_exit_code(outcome);
  if (con_json()) {
    while (!message.empty() && message.back() == '\n') message.pop_back();
    con_event_error(message, code, code_text, std::string(), reason);
    con_event_end(exit_code);
  } else {
    console_flush(ConsoleStream::out);
    console_write(ConsoleStream::err, message.data(), message.size());
    console_write(ConsoleStream::err, "\nProgram aborted.\n");
  }
  std::exit(exit_code);
}

}  // namespace

void con_abort(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string message = console_vformat(format, args);
  va_end(args);
  end_fatally(RunOutcome::aborted, 0, nullptr, std::move(message));
}

void con_abort_several_modules() {
  const char* const several = "Multiple devices connected!";
  const char* const cannot = "Cannot connect to device\n";
  // Standard error runs the two together; a program reads them as one sentence after the other.
  if (con_json()) end_fatally(RunOutcome::aborted, 0, nullptr, std::string(several) + " " + cannot, "several_modules");
  end_fatally(RunOutcome::aborted, 0, nullptr, std::string(several) + cannot);
}

void con_abort_as(RunOutcome outcome, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string message = console_vformat(format, args);
  va_end(args);
  end_fatally(outcome, 0, nullptr, std::move(message));
}

void con_abort_status(RunOutcome outcome, int32_t code, const char* code_text, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string message = console_vformat(format, args);
  va_end(args);
  end_fatally(outcome, code, code_text, std::move(message));
}

int con_progress(unsigned percent) {
  // With --json the transfer reports its progress as events (flash_transfer.h), and no line is drawn.
  if (con_json() || con_module_progress(percent)) return con_interrupted() ? 0 : 1;
  console_printf(ConsoleStream::out, "\r%3d%% completed", static_cast<int>(percent & 0xFF));
  console_flush(ConsoleStream::out);
  return con_interrupted() ? 0 : 1;
}
