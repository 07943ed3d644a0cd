// The busy state of a transfer, busy-aware enabling, and the progress pump that runs inside transfers.
#include <cwchar>

#include "busy.h"
#include "dialog_state.h"
#include "resource_ids.h"
#include "taskbar_progress.h"
#include "ui_ops.h"

namespace {

struct BusyButton {
  int id;
  bool needs_module;
};
// The position in this table is also the index into saved_enabled, which entering, leaving and
// ui_enable_control share.
constexpr BusyButton kBusySet[kBusySetSize] = {
    {IDC_CONNECT, false},
    {IDC_BACKUP, true},
    {IDC_UPDATE, true},
};

HWND item(int id) { return GetDlgItem(ui_state().dialog, id); }

}  // namespace

// A refused call changes nothing, so the states saved by the running command survive; its caller
// must not call ui_leave_busy.
bool ui_enter_busy(bool enable_cancel) {
  DialogState& state = ui_state();
  if (state.busy) return false;
  state.busy = true;
  state.abort_requested = false;
  state.saved_focus = nullptr;
  HWND focus = GetFocus();
  for (int i = 0; i < kBusySetSize; ++i) {
    HWND button = item(kBusySet[i].id);
    state.saved_enabled[i] = IsWindowEnabled(button) != FALSE;
    // Focus moves away before the button is disabled, since a disabled window that keeps the focus
    // leaves the keyboard without effect.
    if (button == focus) {
      state.saved_focus = button;
      SetFocus(item(IDC_INFO));
    }
    EnableWindow(button, FALSE);
  }
  EnableWindow(item(IDC_CANCEL_TRANSFER), enable_cancel ? TRUE : FALSE);
  return true;
}

bool ui_leave_busy() {
  DialogState& state = ui_state();
  if (!state.busy) return false;
  state.busy = false;
  state.abort_requested = false;
  for (int i = 0; i < kBusySetSize; ++i) {
    // If the device was lost during a backup, Backup stays off although it was saved as enabled,
    // while Connect comes back.
    const bool enable =
        state.saved_enabled[i] && !(kBusySet[i].needs_module && state.device == kInvalidDeviceHandle);
    EnableWindow(item(kBusySet[i].id), enable ? TRUE : FALSE);
  }
  HWND focus = GetFocus();
  // Focus returns only from the two controls it may have been parked on; if the user moved it
  // elsewhere, it stays there.
  if (state.saved_focus != nullptr && (focus == item(IDC_INFO) || focus == item(IDC_CANCEL_TRANSFER)) &&
      IsWindowEnabled(state.saved_focus)) {
    SetFocus(state.saved_focus);
  }
  EnableWindow(item(IDC_CANCEL_TRANSFER), FALSE);
  // Posted, not sent, so the close is handled after this call has returned.
  if (state.close_requested) PostMessageW(state.dialog, WM_CLOSE, 0, 0);
  return true;
}

void ui_enable_control(int control_id, bool enable) {
  DialogState& state = ui_state();
  if (state.busy) {
    for (int i = 0; i < kBusySetSize; ++i) {
      if (kBusySet[i].id == control_id) {
        state.saved_enabled[i] = enable;
        return;
      }
    }
  }
  EnableWindow(item(control_id), enable ? TRUE : FALSE);
}

int ui_progress(unsigned percent) {
  DialogState& state = ui_state();
  const unsigned shown = percent & 0xFF;
  if (state.progress_label != nullptr) {
    wchar_t line[128];
    _snwprintf(line, 127, L"%s: %d%%", state.progress_label, static_cast<int>(shown));
    // _snwprintf writes no terminator when the text fills the buffer.
    line[127] = L'\0';
    // Setting the same text again would only repaint the line, once per block: costly under a remote display.
    wchar_t shown_line[128];
    GetDlgItemTextW(state.dialog, IDC_STATUS, shown_line, 128);
    // The colour counts too: the same text left in another colour must still be set again.
    if (state.status_colour != kStatusNormal || std::wcscmp(shown_line, line) != 0) ui_set_status(kStatusNormal, line);
  }
  ui_taskbar_progress(shown);
  MSG message;
  // Handlers run inside the transfer here, so a command started from one is turned away by
  // ui_enter_busy.
  while (PeekMessageW(&message, state.dialog, 0, 0, PM_REMOVE)) {
    if (!IsDialogMessageW(state.dialog, &message)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
  // 0 asks the transfer to stop; the request stands until the busy state is left.
  return state.abort_requested ? 0 : 1;
}
