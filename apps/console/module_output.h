// The console's one writer of standard output and error, for people; with --json it writes nothing, as the run's
// events say it all for programs (run_events.h). On a thread that speaks for no module (every run of one module)
// text goes straight through, byte for byte as ever. On a module's thread (a run over several modules at once)
// text is gathered into lines, and each whole line goes out at once, prefixed with the module's name and ": ", so
// that the lines of modules working side by side never mix; empty lines are left out. The transfers' progress of
// such a thread goes to a board: one line per module at each tenth when the output is redirected, or one line on
// a console window that shows every module's percentage, rewritten in place.
#pragma once
#include <string>

#include "console_text.h"

void con_write(ConsoleStream stream, const char* text);
void con_printf(ConsoleStream stream, const char* format, ...) CONSOLE_PRINTF_FORMAT(2, 3);
void con_vprintf(ConsoleStream stream, const char* format, va_list args) CONSOLE_PRINTF_FORMAT(2, 0);
// Sends on what the stream holds; on a module's thread its lines go out whole as they end, so nothing is left.
void con_flush(ConsoleStream stream);

// While it lives, the output of the thread that made it is the named module's. Its last unfinished line goes out
// when it ends.
class ModuleVoice {
 public:
  explicit ModuleVoice(std::string name);
  ~ModuleVoice();
  ModuleVoice(const ModuleVoice&) = delete;
  ModuleVoice& operator=(const ModuleVoice&) = delete;

  const std::string& name() const { return name_; }

 private:
  friend struct ModuleOutputAccess;
  std::string name_;
  std::string pending_[2];  // the unfinished line of standard output and of standard error
  int percent_ = -1;        // on the board while a transfer runs; -1: not on it
  int tenth_ = 0;           // the last tenth reported on redirected output
};

// The module the calling thread speaks for, or nullptr.
const ModuleVoice* con_module_voice();
// A transfer's progress on a module's thread goes to the board; false on any other thread (nothing done).
bool con_module_progress(unsigned percent);
