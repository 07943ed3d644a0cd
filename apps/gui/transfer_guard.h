// While a Backup or Update transfer runs, from the open of its boot loader session to the close, the system stays
// awake and Windows is asked not to end the session: a logoff or shutdown is refused with a reason that Windows
// shows on its shutdown screen. If the session ends all the same, the transfer stops at its next block, the boot
// loader session is closed and the window closes, without boxes. Outside transfers nothing changes.
#pragma once
#include <windows.h>

// The window calls of the guard, replaceable by tests like the entries of system_seam.h.
struct WindowSeam {
  // ShutdownBlockReasonCreate and ShutdownBlockReasonDestroy: nonzero on success.
  BOOL (*block_shutdown)(HWND window, const wchar_t* reason);
  BOOL (*unblock_shutdown)(HWND window);
};
// The live table; its initial entries are the defaults, the calls of user32.
extern WindowSeam window_seam;
const WindowSeam& window_seam_defaults();
// Puts every entry of the live table back to its default.
inline void window_seam_restore() {
  window_seam = window_seam_defaults();
}

// Starts guarding the dialog's transfer (nothing when one is guarded already).
void ui_transfer_begin();
// Ends it, whatever the transfer's outcome: gives back the execution state and lifts the shutdown block.
void ui_transfer_end();
bool ui_transfer_running();

// The answer to WM_QUERYENDSESSION while a transfer runs: the session must not end now.
bool ui_session_may_end();
// WM_ENDSESSION: a session that ends (ending true) during a transfer aborts it as Cancel does and closes the
// window once the command has ended; a command then shows no boxes.
void ui_session_ending(bool ending);
