#include "transfer_guard.h"

#include <atomic>
#include <cstdint>

#include "keep_awake.h"
#include "system_seam.h"

namespace {

// The process ends once the handler of a close, logoff or shutdown event returns. Waiting this long covers one
// block's request and the session's close, each bounded by the 2000 ms request timeout; the run normally ends
// sooner, and the process with it.
constexpr uint32_t kCloseGraceMs = 5000;

// Set on the handler's thread (or in a signal handler), read by the transfer's progress printer.
std::atomic<bool> g_interrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the flag is set from a signal handler");

// Guards nest: a run that waits for module after module, or works on several at once, guards itself whole on its
// main thread, and each transfer inside it too, on the module's thread; only the outermost guard does anything.
std::atomic<int> g_depth{0};
bool g_handler_added = false;
uint32_t g_awake_previous = 0;

int on_console_event(uint32_t event) {
  switch (event) {
    case kConsoleCtrlC:
    case kConsoleBreak:
      g_interrupted = true;
      return 1;
    case kConsoleClose:
    case kConsoleLogoff:
    case kConsoleShutdown:
      g_interrupted = true;
      system_seam.sleep(kCloseGraceMs);
      return 1;
    default:
      return 0;
  }
}

}  // namespace

void con_guard_begin() {
  if (g_depth.fetch_add(1) > 0) return;
  g_interrupted = false;
  g_awake_previous = keep_awake_begin();
  g_handler_added = system_seam.set_console_handler(on_console_event, 1) != 0;
}

void con_guard_end() {
  int depth = g_depth.load();
  do {
    if (depth == 0) return;
  } while (!g_depth.compare_exchange_weak(depth, depth - 1));
  if (depth > 1) return;
  if (g_handler_added) system_seam.set_console_handler(on_console_event, 0);
  g_handler_added = false;
  keep_awake_end(g_awake_previous);
  g_awake_previous = 0;
}

bool con_interrupted() {
  return g_interrupted;
}
