// The system seam over kernel32.
#include <windows.h>

#include "system_seam.h"

namespace {

// One handler at a time is all the programs need; the trampoline gives it the system's calling convention.
ConsoleEventHandler g_console_handler = nullptr;

BOOL WINAPI console_trampoline(DWORD event) {
  const ConsoleEventHandler handler = g_console_handler;
  return handler != nullptr && handler(event) != 0 ? TRUE : FALSE;
}

uint32_t set_execution_state(uint32_t flags) {
  return SetThreadExecutionState(flags);
}

int set_console_handler(ConsoleEventHandler handler, int add) {
  if (add) {
    g_console_handler = handler;
    return SetConsoleCtrlHandler(console_trampoline, TRUE) ? 1 : 0;
  }
  const BOOL removed = SetConsoleCtrlHandler(console_trampoline, FALSE);
  g_console_handler = nullptr;
  return removed ? 1 : 0;
}

void sleep_for(uint32_t milliseconds) {
  Sleep(milliseconds);
}

constexpr SystemSeam kSystemSeam = {set_execution_state, set_console_handler, sleep_for};

}  // namespace

SystemSeam system_seam = kSystemSeam;

const SystemSeam& system_seam_defaults() {
  return kSystemSeam;
}
