// The system calls that keep a transfer from being cut off: keeping the system awake, and catching the console's
// control events. Both programs make them only through this table, so that tests can replace an entry, check
// that every setting is undone on every path, and put every entry back with system_seam_restore().
//
// The defaults come from the platform's file: kernel32 on Windows; on Linux, where the programs run against the
// emulated module, Ctrl+C arrives as SIGINT and there is no execution state to set.
#pragma once
#include <cstdint>

// SetThreadExecutionState flags.
constexpr uint32_t kExecutionContinuous = 0x80000000;      // ES_CONTINUOUS
constexpr uint32_t kExecutionSystemRequired = 0x00000001;  // ES_SYSTEM_REQUIRED

// Console control events, as SetConsoleCtrlHandler's handlers receive them.
constexpr uint32_t kConsoleCtrlC = 0;     // CTRL_C_EVENT
constexpr uint32_t kConsoleBreak = 1;     // CTRL_BREAK_EVENT
constexpr uint32_t kConsoleClose = 2;     // CTRL_CLOSE_EVENT: the console window is being closed
constexpr uint32_t kConsoleLogoff = 5;    // CTRL_LOGOFF_EVENT
constexpr uint32_t kConsoleShutdown = 6;  // CTRL_SHUTDOWN_EVENT

// A console control handler: nonzero when it handled the event. It runs on a thread of its own on Windows, and
// inside a signal handler on Linux.
using ConsoleEventHandler = int (*)(uint32_t event);

struct SystemSeam {
  // Sets the calling thread's execution state; the previous state, 0 on failure.
  uint32_t (*set_execution_state)(uint32_t flags);
  // Adds (add nonzero) or removes a console control handler; nonzero on success.
  int (*set_console_handler)(ConsoleEventHandler handler, int add);
  // Suspends the calling thread for milliseconds.
  void (*sleep)(uint32_t milliseconds);
};

// The live table; its initial entries are the defaults.
extern SystemSeam system_seam;
// The entries of the linked platform file.
const SystemSeam& system_seam_defaults();
// Puts every entry of the live table back to its default.
inline void system_seam_restore() {
  system_seam = system_seam_defaults();
}
