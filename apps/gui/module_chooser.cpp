/*
 * Shows a modal list of the attached modules and builds the texts that name a module by driver
 * label and slot. ui_choose_module keeps a Choice on its stack and hands its address to the
 * dialog, which stores it in DWLP_USER. Accepting writes the selected index into that Choice, and
 * it reaches the caller only after IDOK. While the dialog is open its window is kept in
 * DialogState, so that closing the main window can cancel it.
 */
#include "module_chooser.h"

#include <windows.h>

#include <cstdio>
#include <cwchar>

#include "dialog_state.h"
#include "resource_ids.h"
#include "ui_texts.h"
#include "window_text.h"

namespace {

constexpr int kEntryChars = 256;

// Borrows the caller's array for as long as the dialog runs. selected goes in as the preselected
// index and comes out as the accepted one.
struct Choice {
  const ModuleEntry* modules;
  int count;
  int selected;
};

// Measured with the list's own font: the list scrolls sideways only if an entry is wider than it.
void fit_widest_entry(HWND list, const Choice& choice) {
  HDC dc = GetDC(list);
  if (dc == nullptr) return;
  HGDIOBJ font = reinterpret_cast<HGDIOBJ>(SendMessageW(list, WM_GETFONT, 0, 0));
  // WM_GETFONT gives null when the list uses the system font, which a fresh DC already holds, so
  // nothing is selected then.
  HGDIOBJ previous = font != nullptr ? SelectObject(dc, font) : nullptr;
  LONG widest = 0;
  wchar_t text[kEntryChars];
  for (int i = 0; i < choice.count; ++i) {
    ui_module_entry_text(choice.modules[i], text, kEntryChars);
    SIZE size{};
    if (GetTextExtentPoint32W(dc, text, static_cast<int>(wcslen(text)), &size) && size.cx > widest) widest = size.cx;
  }
  if (previous != nullptr) SelectObject(dc, previous);
  ReleaseDC(list, dc);
  const LONG margin = 6;  // the list's own inner margin around an entry's text
  SendMessageW(list, LB_SETHORIZONTALEXTENT, static_cast<WPARAM>(widest + margin), 0);
}

void open_chooser(HWND window, Choice& choice) {
  ui_state().chooser = window;
  SetWindowLongPtrW(window, DWLP_USER, reinterpret_cast<LONG_PTR>(&choice));
  HWND list = GetDlgItem(window, IDC_MODULE_LIST);
  wchar_t text[kEntryChars];
  for (int i = 0; i < choice.count; ++i) {
    ui_module_entry_text(choice.modules[i], text, kEntryChars);
    // accept takes the list position as an index into modules, so the list has to keep the order
    // of insertion.
    SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
  }
  fit_widest_entry(list, choice);
  SendMessageW(list, LB_SETCURSEL, static_cast<WPARAM>(choice.selected), 0);
  SetFocus(list);
}

void accept(HWND window) {
  auto* choice = reinterpret_cast<Choice*>(GetWindowLongPtrW(window, DWLP_USER));
  // Without a selection this is LB_ERR (-1), and the dialog stays open.
  const LRESULT selected = SendDlgItemMessageW(window, IDC_MODULE_LIST, LB_GETCURSEL, 0, 0);
  if (choice == nullptr || selected < 0 || selected >= choice->count) return;  // nothing chosen yet
  choice->selected = static_cast<int>(selected);
  EndDialog(window, IDOK);
}

INT_PTR CALLBACK chooser_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_INITDIALOG:
      open_chooser(window, *reinterpret_cast<Choice*>(lparam));
      return FALSE;  // the focus set there stays
    case WM_COMMAND:
      switch (LOWORD(wparam)) {
        case IDOK:
          accept(window);
          return TRUE;
        case IDCANCEL:
          EndDialog(window, IDCANCEL);
          return TRUE;
        case IDC_MODULE_LIST:
          if (HIWORD(wparam) == LBN_DBLCLK) accept(window);
          return TRUE;
        default:
          return FALSE;
      }
    // Reached however the dialog ends, so WM_CLOSE never posts to a chooser that is gone.
    case WM_DESTROY:
      ui_state().chooser = nullptr;
      return FALSE;
    default:
      return FALSE;
  }
}

}  // namespace

void ui_module_place_text(ModuleId id, wchar_t* text, int size) {
  if (size < 1) return;
  wchar_t label[16] = {};
  const char* narrow = dev_driver_label(id.driver);
  // Copies at most 15 characters, so the zero-filled label stays terminated; a null name leaves it
  // empty.
  for (int i = 0; narrow != nullptr && narrow[i] != '\0' && i < 15; ++i) label[i] = static_cast<wchar_t>(narrow[i]);
  const size_t count = static_cast<size_t>(size) - 1;
  // _snwprintf writes no terminator when the text fills the count. With size 64 it may write 63
  // characters, and text[63] is then set to zero.
  _snwprintf(text, count, L"%s, %s %d", label, ui_text(T_SLOT), id.slot);
  text[count] = L'\0';
}

// Leaves the line empty unless the choice was among several, so callers can insert it
// unconditionally.
void ui_module_line(int label, wchar_t* line, int size) {
  if (size < 1) return;
  line[0] = L'\0';
  const DialogState& state = ui_state();
  if (!state.several_modules) return;
  wchar_t place[64];
  ui_module_place_text(state.chosen_module, place, 64);
  const size_t count = static_cast<size_t>(size) - 1;
  _snwprintf(line, count, L"%s: %s.\r\n", ui_text(label), place);
  line[count] = L'\0';
}

void ui_module_entry_text(const ModuleEntry& module, wchar_t* text, int size) {
  if (size < 1) return;
  wchar_t place[64];
  ui_module_place_text(module.id, place, 64);
  const size_t count = static_cast<size_t>(size) - 1;
  // A module in use has its own text, so it is tested before the other failures; the firmware
  // fields are read only after an answer.
  if (module.failed_step == QUERY_IN_USE) {
    _snwprintf(text, count, L"%s: %s", place, ui_text(T_DEVICE_IN_USE));
  } else if (module.failed_step != QUERY_ANSWERED) {
    _snwprintf(text, count, L"%s: %s", place, ui_text(device_error_text_id(module.status)));
  } else if (module.firmware.size == 0) {
    _snwprintf(text, count, L"%s: %s", place, ui_text(T_NO_FIRMWARE_SHORT));
  } else {
    _snwprintf(text, count, L"%s: %s %s", place, ui_text(T_FIRMWARE), ui_version_text(module.firmware.version).c_str());
  }
  text[count] = L'\0';
}

bool ui_choose_module(const ModuleEntry* modules, int count, int preselected, int* chosen) {
  if (count < 1) return false;
  // A preselection out of range falls back to the first entry: 3 with a count of 3 becomes 0.
  Choice choice{modules, count, preselected >= 0 && preselected < count ? preselected : 0};
  HINSTANCE instance = GetModuleHandleW(nullptr);
  const LANGID language = ui_forced_language();
  const auto parameter = reinterpret_cast<LPARAM>(&choice);
  // Stays -1 when the forced language has no template, which returns false just as a cancel does,
  // with *chosen untouched.
  INT_PTR result = -1;
  if (language == 0) {
    result = DialogBoxParamW(instance, MAKEINTRESOURCEW(IDD_CHOOSE_MODULE), ui_state().dialog, chooser_proc, parameter);
  } else if (const DLGTEMPLATE* dialog_template = find_dialog_template(instance, IDD_CHOOSE_MODULE, language)) {
    result = DialogBoxIndirectParamW(instance, dialog_template, ui_state().dialog, chooser_proc, parameter);
  }
  if (result != IDOK) return false;
  *chosen = choice.selected;
  return true;
}
