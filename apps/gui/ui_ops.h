// Window operations that the commands share: formatted text into controls and message boxes, the status line,
// the disconnect step, dates, and the failure and abort reports (the busy state and progress pump: busy.h).
// Formats are wide printf formats in which %s takes a wide text.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>

#include "z512/device/bootloader.h"

enum PrintMode { PRINT_REPLACE, PRINT_APPEND_LINE };

// Every caller passes this as the maximum number of characters of a formatted text.
constexpr int kMaxFormatted = 1024;

void ui_print(PrintMode mode, int max_chars, HWND window, int control_id, const wchar_t* format, ...);
int ui_message_box(int max_chars, HWND owner, const wchar_t* caption, UINT style, const wchar_t* format, ...);

// Sets the status line's colour, then its text (which repaints it).
void ui_set_status(COLORREF colour, const wchar_t* text);

void ui_disconnect();
// The information box's whole text.
std::wstring ui_info_text();
// The short date of the thread's locale for a packed-BCD date; a malloc'ed text the caller frees, or nullptr.
wchar_t* ui_format_date(uint32_t date);

// The failure and abort reports; a note (optional) follows the box's first line after an empty line. Both show their
// box only when someone is at the screen; the status line always.
void ui_report_failure(const wchar_t* headline, const wchar_t* reason, const wchar_t* note = nullptr);
void ui_report_abort(const wchar_t* note = nullptr);
