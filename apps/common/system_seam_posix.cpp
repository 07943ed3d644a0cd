// The system seam on Linux: no execution state to keep, and Ctrl+C as SIGINT.
#include <signal.h>
#include <time.h>

#include "system_seam.h"

namespace {

ConsoleEventHandler g_console_handler = nullptr;
struct sigaction g_previous_action;

void on_sigint(int) {
  const ConsoleEventHandler handler = g_console_handler;
  if (handler != nullptr) handler(kConsoleCtrlC);
}

uint32_t set_execution_state(uint32_t) {
  return kExecutionContinuous;
}

int set_console_handler(ConsoleEventHandler handler, int add) {
  if (add) {
    g_console_handler = handler;
    struct sigaction action = {};
    action.sa_handler = on_sigint;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;  // a request's wait goes on; the transfer stops at its next block
    return sigaction(SIGINT, &action, &g_previous_action) == 0 ? 1 : 0;
  }
  const int restored = sigaction(SIGINT, &g_previous_action, nullptr) == 0 ? 1 : 0;
  g_console_handler = nullptr;
  return restored;
}

void sleep_for(uint32_t milliseconds) {
  timespec wait = {static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
  while (nanosleep(&wait, &wait) != 0) {
  }
}

constexpr SystemSeam kSystemSeam = {set_execution_state, set_console_handler, sleep_for};

}  // namespace

SystemSeam system_seam = kSystemSeam;

const SystemSeam& system_seam_defaults() {
  return kSystemSeam;
}
