// Commands on a common file dialog (open or save, Explorer style) that the main window shows: wait for it, read
// and type its file name field, accept or cancel it, as a user does with the keyboard.
#include "session.h"

namespace {

constexpr int kFileNameCombo = 1148;  // the file name field: a combo box holding an edit
constexpr int kOk = IDOK;             // "&Open" or "&Save"; a toolbar of the dialog has the same id
constexpr int kCancel = IDCANCEL;

// The edit inside the file name field of a file dialog, or null when the window is no file dialog.
HWND file_name_edit(HWND dialog) {
  HWND combo = GetDlgItem(dialog, kFileNameCombo);
  if (!combo || class_name(combo).find(L"ComboBox") == std::wstring::npos) return nullptr;
  HWND edit = FindWindowExW(combo, nullptr, L"Edit", nullptr);
  if (!edit) {  // a ComboBoxEx holds its combo box, which holds the edit
    HWND inner = FindWindowExW(combo, nullptr, L"ComboBox", nullptr);
    if (inner) edit = FindWindowExW(inner, nullptr, L"Edit", nullptr);
  }
  return edit;
}

bool is_file_dialog(HWND window) {
  return class_name(window) == L"#32770" && file_name_edit(window) != nullptr;
}

// The dialog's own push button with this id; the toolbar that shares the id is no Button.
HWND dialog_button(HWND dialog, int id) {
  for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    if (GetDlgCtrlID(child) == id && class_name(child) == L"Button") return child;
  }
  return nullptr;
}

bool have_file_dialog(const Session& session, std::string* error) {
  if (session.file_dialog && IsWindow(session.file_dialog)) return true;
  *error = "no file dialog";
  return false;
}

std::string press_dialog_button(Session& session, int id) {
  std::string error;
  if (!have_file_dialog(session, &error)) return reply_err(error);
  HWND button = dialog_button(session.file_dialog, id);
  if (!button || !IsWindowVisible(button)) return reply_err("no such button");
  if (!IsWindowEnabled(button)) return reply_err("disabled");
  if (!PostMessageW(button, BM_CLICK, 0, 0)) return reply_err("PostMessage failed");
  return reply_ok();
}

}  // namespace

std::string cmd_file_dialog(Session& session, const Command& command) {
  HWND found = nullptr;
  std::string reply = await_owned_window(session, command, is_file_dialog, "file dialog", &found);
  if (found) session.file_dialog = found;
  return reply;
}

std::string cmd_file_name(Session& session, const Command&) {
  std::string error;
  if (!have_file_dialog(session, &error)) return reply_err(error);
  std::wstring text;
  if (!window_text(file_name_edit(session.file_dialog), &text)) return reply_err("the dialog does not answer");
  return reply_ok(escape_text(utf8_from_wide(text)));
}

// Replaces the field's text, as selecting all of it and typing over it does.
std::string cmd_file_type(Session& session, const Command& command) {
  std::string error;
  if (!have_file_dialog(session, &error)) return reply_err(error);
  const std::wstring text = wide_from_utf8(unescape_text(command.rest));
  DWORD_PTR result = 0;
  if (!SendMessageTimeoutW(file_name_edit(session.file_dialog), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()),
                           SMTO_ABORTIFHUNG, kAnswerTimeoutMs, &result) ||
      !result) {
    return reply_err("the field does not take the text");
  }
  return reply_ok();
}

// Presses "Open" or "Save". What follows (the dialog closing, a question or a complaint of the dialog) is for
// the caller to wait for.
std::string cmd_file_ok(Session& session, const Command&) {
  return press_dialog_button(session, kOk);
}

std::string cmd_file_cancel(Session& session, const Command& command) {
  DWORD timeout = 0;
  if (command.words.empty() || !parse_timeout(command.words[0], &timeout)) return reply_err("expected a timeout");
  const std::string pressed = press_dialog_button(session, kCancel);
  if (pressed != reply_ok()) return pressed;
  if (!poll_until(timeout, [&] { return !IsWindow(session.file_dialog); })) return reply_err("the dialog stays");
  session.file_dialog = nullptr;
  return reply_ok();
}

std::string cmd_file_gone(Session& session, const Command& command) {
  DWORD timeout = 0;
  if (command.words.empty() || !parse_timeout(command.words[0], &timeout)) return reply_err("expected a timeout");
  if (!session.file_dialog) return reply_err("no file dialog");
  if (!poll_until(timeout, [&] { return !IsWindow(session.file_dialog); })) return reply_err("the dialog stays");
  session.file_dialog = nullptr;
  return reply_ok();
}
