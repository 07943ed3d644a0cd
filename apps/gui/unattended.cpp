#include "unattended.h"

#include "busy.h"
#include "commands.h"
#include "dialog_state.h"

namespace {

UnattendedRun g_run;
bool g_started = false;

}  // namespace

void ui_begin_unattended(HWND dialog, const UnattendedRun& run) {
  g_run = run;
  g_started = true;
  PostMessageW(dialog, kRunUnattendedMessage, 0, 0);
}

void ui_run_unattended() {
  DialogState& state = ui_state();
  // Only the run the command line asked for, once: the same message posted by another program does nothing.
  if (!g_started || !state.unattended) return;
  g_started = false;
  if (!ui_enter_busy(true)) return;
  if (g_run.module_named) {
    // Opened alone by its driver and slot, as a module chosen in the window's chooser is.
    state.chosen_module = g_run.module;
    state.connected_to_choice = true;
  }
  // Connecting without the chooser: several modules and none named are a failure, never a guess.
  ui_reconnect();
  int code = kExitNoModule;
  if (state.close_requested) {
    code = kExitFailed;  // closed, or the session ended, before anything was sent to the flash
  } else if (state.device != kInvalidDeviceHandle) {
    code = ui_update_unattended(g_run.fastrun, g_run.verify);
  }
  state.exit_code = code;
  state.close_requested = true;  // leaving the busy state closes the window
  ui_leave_busy();
}
