/*
 * Brackets a transfer with a begin and an end that share one static record: the running flag, the
 * value that gives the awake state back, and the window whose shutdown is blocked. The shutdown
 * calls go through the replaceable window_seam table. An ending session only sets request flags in
 * the dialog state.
 */
#include "transfer_guard.h"

#include <cstdint>

#include "dialog_state.h"
#include "keep_awake.h"
#include "ui_texts.h"

namespace {

BOOL block_shutdown(HWND window, const wchar_t* reason) {
  return ShutdownBlockReasonCreate(window, reason);
}
BOOL unblock_shutdown(HWND window) {
  return ShutdownBlockReasonDestroy(window);
}

struct Guard {
  bool running = false;
  uint32_t awake_previous = 0;  // 0: keeping awake failed, nothing to give back
  HWND blocked = nullptr;       // the window whose shutdown block reason is registered
};
Guard g_guard;

constexpr WindowSeam kWindowSeam = {block_shutdown, unblock_shutdown};

}  // namespace

WindowSeam window_seam = kWindowSeam;

const WindowSeam& window_seam_defaults() {
  return kWindowSeam;
}

void ui_transfer_begin() {
  // A second begin would overwrite awake_previous and lose the value that the end must give back.
  if (g_guard.running) return;
  g_guard.running = true;
  g_guard.awake_previous = keep_awake_begin();
  HWND dialog = ui_state().dialog;
  // Only a successful registration is remembered; the transfer goes on without one.
  g_guard.blocked = window_seam.block_shutdown(dialog, ui_text(T_SHUTDOWN_BLOCKED)) ? dialog : nullptr;
}

void ui_transfer_end() {
  if (!g_guard.running) return;
  g_guard.running = false;
  if (g_guard.blocked != nullptr) window_seam.unblock_shutdown(g_guard.blocked);
  g_guard.blocked = nullptr;
  keep_awake_end(g_guard.awake_previous);
  g_guard.awake_previous = 0;
}

bool ui_transfer_running() {
  return g_guard.running;
}

bool ui_session_may_end() {
  return !g_guard.running;
}

void ui_session_ending(bool ending) {
  if (!ending || !g_guard.running) return;
  DialogState& state = ui_state();
  state.abort_requested = true;
  state.close_requested = true;
}
