/*
 * Formats text into heap buffers of bounded size for dialog controls and message boxes, and holds
 * the single DialogState, built on the first call of ui_state. The failure and abort reports
 * branch on its unattended flag: a box for a person, or a sentence left in the outcome for the
 * run's report. Both ways end in the status line. Most of the window calls rely on state.dialog
 * having been set before.
 */
#include "ui_ops.h"

#include <cstdarg>
#include <cstdlib>
#include <cwchar>

#include "z512/device/bootloader.h"
#include "dialog_state.h"
#include "z512/firmware/image.h"
#include "resource_ids.h"
#include "ui_texts.h"

namespace {

// msvcrt's formatter: %s takes a wide text in a wide format (the C99 one would take a narrow text).
// It leaves a text cut at count unterminated; the callers terminate.
void format_into(wchar_t* buffer, int count, const wchar_t* format, va_list args) {
  _vsnwprintf(buffer, static_cast<size_t>(count), format, args);
}

wchar_t* allocate_chars(size_t count) {
  return static_cast<wchar_t*>(std::malloc(count * sizeof(wchar_t)));
}

}  // namespace

DialogState& ui_state() {
  static DialogState state;
  return state;
}

void ui_print(PrintMode mode, int max_chars, HWND window, int control_id, const wchar_t* format, ...) {
  int old_length = 0;
  if (mode != PRINT_REPLACE) {
    old_length = static_cast<int>(SendDlgItemMessageW(window, control_id, WM_GETTEXTLENGTH, 0, 0));
    if (old_length < 0) old_length = 0;
  }
  // The 3 extra characters are the line break and the terminator. With 10 old characters and a
  // maximum of 1024 the block has 1037: the new text starts at 12 and the last terminator goes to
  // index 1036.
  wchar_t* room = allocate_chars(static_cast<size_t>(old_length) + static_cast<size_t>(max_chars) + 3);
  if (room == nullptr) return;
  int at = 0;
  if (old_length > 0) {
    // The count actually copied is used from here on, because the reported length may be larger
    // than the text. An empty control skips this block, so its first line gets no line break
    // before it.
    at = static_cast<int>(GetDlgItemTextW(window, control_id, room, old_length + 1));
    if (mode == PRINT_APPEND_LINE) {
      room[at++] = L'\r';
      room[at++] = L'\n';
    }
  }
  va_list args;
  va_start(args, format);
  format_into(room + at, max_chars, format, args);
  va_end(args);
  // This ends a text that was cut at max_chars; a shorter one already has its own terminator
  // further forward.
  room[at + max_chars] = L'\0';
  SetDlgItemTextW(window, control_id, room);
  std::free(room);
}

// Returns 0 when there is no memory for the text. That is not IDOK, so a caller that asks for
// confirmation takes it as a refusal.
int ui_message_box(int max_chars, HWND owner, const wchar_t* caption, UINT style, const wchar_t* format, ...) {
  wchar_t* room = allocate_chars(static_cast<size_t>(max_chars) + 1);
  if (room == nullptr) return 0;
  va_list args;
  va_start(args, format);
  format_into(room, max_chars, format, args);
  va_end(args);
  room[max_chars] = L'\0';
  const int result = MessageBoxW(owner, room, caption, style);
  std::free(room);
  return result;
}

void ui_set_status(COLORREF colour, const wchar_t* text) {
  DialogState& state = ui_state();
  state.status_colour = colour;
  SetDlgItemTextW(state.dialog, IDC_STATUS, text);
}

void ui_disconnect() {
  DialogState& state = ui_state();
  if (state.device != kInvalidDeviceHandle) {
    // The session is closed through the handle, so this must come before dev_close. Marking the
    // handle invalid afterwards makes a repeated call only rewrite the information text.
    boot_close_session(state.device, nullptr);
    dev_close(state.device);
    state.device = kInvalidDeviceHandle;
  }
  SetDlgItemTextW(state.dialog, IDC_INFO, ui_text(T_DISCONNECTED));
}

wchar_t* ui_format_date(uint32_t date) {
  SYSTEMTIME when{};
  // Each part is unpacked from its BCD digits: 0x20090616 gives year 0x2009 as 2009, month 0x06 as
  // 6 and day 0x16 as 16.
  when.wYear = static_cast<WORD>(decimal_from_bcd(date >> 16));
  when.wMonth = static_cast<WORD>(decimal_from_bcd((date >> 8) & 0xFF));
  when.wDay = static_cast<WORD>(decimal_from_bcd(date & 0xFF));
  const LCID locale = GetThreadLocale();
  // With no buffer the call returns the length needed, terminator included. It fails for an
  // impossible date such as month 13, and the caller then gets nullptr.
  const int length = GetDateFormatW(locale, DATE_SHORTDATE, &when, nullptr, nullptr, 0);
  if (length <= 0) return nullptr;
  wchar_t* text = allocate_chars(static_cast<size_t>(length));
  if (text == nullptr) return nullptr;
  if (GetDateFormatW(locale, DATE_SHORTDATE, &when, nullptr, text, length) <= 0) {
    std::free(text);
    return nullptr;
  }
  return text;
}

void ui_report_failure(const wchar_t* headline, const wchar_t* reason, const wchar_t* note) {
  if (ui_state().unattended) {
    // nobody at the screen: the status line, and the box's sentence for the run's report
    wchar_t sentence[kMaxFormatted];
    _snwprintf(sentence, kMaxFormatted, L"%s: %s.", headline, reason);
    sentence[kMaxFormatted - 1] = L'\0';
    ui_state().outcome.message = sentence;
  } else if (note == nullptr) {
    ui_message_box(kMaxFormatted, ui_state().dialog, ui_text(T_ERROR), MB_ICONERROR, L"%s: %s.", headline, reason);
  } else {
    ui_message_box(kMaxFormatted, ui_state().dialog, ui_text(T_ERROR), MB_ICONERROR, L"%s: %s.\r\n\r\n%s", headline,
                   reason, note);
  }
  // The box is modal, so in an attended run the status line changes only after it has been
  // answered.
  ui_set_status(kStatusError, headline);
}

void ui_report_abort(const wchar_t* note) {
  if (ui_state().unattended) {
    // nobody at the screen: the status line, and the box's sentence for the run's report
    ui_state().outcome.message = std::wstring(ui_text(T_ABORTED)) + L".";
  } else if (note == nullptr) {
    MessageBoxW(ui_state().dialog, ui_text(T_ABORTED), ui_text(T_CANCELLED), MB_ICONWARNING);
  } else {
    ui_message_box(kMaxFormatted, ui_state().dialog, ui_text(T_CANCELLED), MB_ICONWARNING, L"%s.\r\n\r\n%s",
                   ui_text(T_ABORTED), note);
  }
  ui_set_status(kStatusError, ui_text(T_ABORTED));
}

std::wstring ui_info_text() {
  HWND info = GetDlgItem(ui_state().dialog, IDC_INFO);
  // The extra character is room for the terminator that GetWindowTextW writes; the resize then
  // keeps only the characters copied, none if the call fails.
  std::wstring text(static_cast<size_t>(GetWindowTextLengthW(info)) + 1, L'\0');
  text.resize(static_cast<size_t>(GetWindowTextW(info, text.data(), static_cast<int>(text.size()))));
  return text;
}
