#include "busy.h"
#include "main_dialog.h"

#include "commands.h"
#include "dialog_state.h"
#include "resource_ids.h"
#include "taskbar_progress.h"
#include "transfer_guard.h"
#include "ui_ops.h"
#include "ui_texts.h"
#include "unattended.h"

namespace {

void open_dialog(HWND window) {
  DialogState& state = ui_state();
  state.dialog = window;
  HWND info_box = GetDlgItem(window, IDC_INFO);
  state.info_box_default_proc = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(info_box, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&info_box_proc)));

  auto status_font = reinterpret_cast<HFONT>(SendDlgItemMessageW(window, IDC_STATUS, WM_GETFONT, 0, 0));
  LOGFONTW description{};
  if (status_font != nullptr && GetObjectW(status_font, sizeof description, &description) != 0) {
    description.lfWeight = FW_BOLD;
    state.status_font = CreateFontIndirectW(&description);
    SendDlgItemMessageW(window, IDC_STATUS, WM_SETFONT, reinterpret_cast<WPARAM>(state.status_font), FALSE);
  }
  ui_set_status(kStatusNormal, ui_text(T_PROMPT_CONNECT));
  SetFocus(GetDlgItem(window, IDC_CONNECT));
}

INT_PTR on_command(int id) {
  DialogState& state = ui_state();
  // A new command takes the red of a failed transfer off the taskbar button.
  if ((id == IDC_CONNECT || id == IDC_BACKUP || id == IDC_UPDATE) && !state.busy) ui_taskbar_clear();
  switch (id) {
    case IDCANCEL:  // Escape in the dialog, or forwarded by the info box
    case IDC_CANCEL_TRANSFER:
      if (state.busy) state.abort_requested = true;
      return TRUE;
    case IDC_CONNECT:
      if (!state.busy) ui_connect();
      return TRUE;
    case IDC_BACKUP:
      ui_backup();
      return TRUE;
    case IDC_UPDATE:
      ui_update();
      return TRUE;
    case IDC_INFO:  // the read-only info box shows no caret
      DestroyCaret();
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

INT_PTR CALLBACK main_dialog_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  DialogState& state = ui_state();
  switch (message) {
    case WM_INITDIALOG:
      open_dialog(window);
      return FALSE;  // the focus set there stays
    case WM_COMMAND:
      return on_command(LOWORD(wparam));
    case WM_CTLCOLORSTATIC:
      if (reinterpret_cast<HWND>(lparam) != GetDlgItem(window, IDC_STATUS)) return FALSE;
      SetTextColor(reinterpret_cast<HDC>(wparam), state.status_colour);
      SetBkColor(reinterpret_cast<HDC>(wparam), GetSysColor(COLOR_BTNFACE));
      return reinterpret_cast<INT_PTR>(state.background_brush);
    case WM_SETFOCUS:
      DestroyCaret();
      return TRUE;
    case WM_CLOSE:
      // During a command the device is in use by a library call further up the stack: ask for an abort, and
      // close once the command has ended (ui_leave_busy posts the close again). An open module chooser is cancelled.
      if (state.busy) {
        state.abort_requested = true;
        state.close_requested = true;
        if (state.chooser != nullptr) PostMessageW(state.chooser, WM_COMMAND, IDCANCEL, 0);
        return TRUE;
      }
      DeleteObject(state.status_font);
      state.status_font = nullptr;
      DestroyWindow(window);
      return TRUE;
    case WM_QUERYENDSESSION:  // outside transfers the default lets the session end
      if (ui_session_may_end()) return FALSE;
      SetWindowLongPtrW(window, DWLP_MSGRESULT, FALSE);
      return TRUE;
    case WM_ENDSESSION:
      ui_session_ending(wparam != FALSE);
      return FALSE;
    case kRunUnattendedMessage:
      ui_run_unattended();
      return TRUE;
    case WM_DESTROY:
      ui_taskbar_release();
      ui_disconnect();
      PostQuitMessage(state.exit_code);
      return TRUE;
    default:
      if (message == ui_taskbar_created_message()) ui_taskbar_button_created(window);
      return FALSE;
  }
}

LRESULT CALLBACK info_box_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_KEYDOWN && LOWORD(wparam) == VK_ESCAPE) {
    SendMessageW(GetAncestor(window, GA_PARENT), WM_COMMAND, MAKEWPARAM(IDCANCEL, 0),
                 reinterpret_cast<LPARAM>(window));
    return 0;
  }
  return CallWindowProcW(ui_state().info_box_default_proc, window, message, wparam, lparam);
}
