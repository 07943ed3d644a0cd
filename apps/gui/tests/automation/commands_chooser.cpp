// Commands on a dialog of the main window other than a message box or a file dialog, such as the module chooser:
// wait for it, read its texts and its list's entries, select an entry, press one of its buttons.
#include "session.h"

namespace {

constexpr int kFileNameCombo = 1148;  // only a file dialog has it

// Message boxes and file dialogs share the standard dialog class #32770, so the class alone does
// not tell this dialog from them.
bool is_other_dialog(HWND window) {
  return class_name(window) == L"#32770" && !is_message_box(window) && GetDlgItem(window, kFileNameCombo) == nullptr;
}

// The control that the first word names in the dialog found by "dialog"; id 0: the dialog itself.
HWND dialog_control(const Session& session, const Command& command, std::string* error) {
  if (!session.dialog || !IsWindow(session.dialog)) {
    *error = "no dialog";
    return nullptr;
  }
  // Control ids are 16-bit, hence the upper bound of 0xFFFF.
  long long id = 0;
  if (command.words.empty() || !parse_number(command.words[0], &id) || id < 0 || id > 0xFFFF) {
    *error = "expected a control id";
    return nullptr;
  }
  if (id == 0) return session.dialog;
  HWND control = GetDlgItem(session.dialog, static_cast<int>(id));
  if (!control) *error = "no control " + command.words[0];
  return control;
}

// Sends with a time limit, so a hung program cannot hang the tests. The return value says only
// whether an answer came; the answer itself, which may be LB_ERR, is in *result.
bool send(HWND window, UINT message, WPARAM wparam, LPARAM lparam, DWORD_PTR* result) {
  return SendMessageTimeoutW(window, message, wparam, lparam, SMTO_ABORTIFHUNG, kAnswerTimeoutMs, result) != 0;
}

}  // namespace

// Sets session.dialog, which the commands below need. When nothing is found, the earlier handle
// stays.
std::string cmd_dialog(Session& session, const Command& command) {
  HWND found = nullptr;
  std::string reply = await_owned_window(session, command, is_other_dialog, "dialog", &found);
  if (found) session.dialog = found;
  return reply;
}

std::string cmd_dialog_text(Session& session, const Command& command) {
  std::string error;
  HWND control = dialog_control(session, command, &error);
  if (!control) return reply_err(error);
  std::wstring text;
  if (!window_text(control, &text)) return reply_err("the dialog does not answer");
  return reply_ok(escape_text(utf8_from_wide(text)));
}

// Reads the list entry by entry. The text buffer is in this process, which works because Windows
// carries the text of standard messages such as LB_GETTEXT between processes.
std::string cmd_dialog_items(Session& session, const Command& command) {
  std::string error;
  HWND list = dialog_control(session, command, &error);
  if (!list) return reply_err(error);
  DWORD_PTR count = 0;
  if (!send(list, LB_GETCOUNT, 0, 0, &count)) return reply_err("the dialog does not answer");
  std::vector<std::string> items;
  for (WPARAM i = 0; i < count; ++i) {
    DWORD_PTR length = 0;
    // LB_ERR is -1, which as an unsigned value is far above 4096, so this test catches it along
    // with absurd lengths before the buffer is made.
    if (!send(list, LB_GETTEXTLEN, i, 0, &length) || length > 4096) return reply_err("the list does not answer");
    // LB_GETTEXT writes a terminator that LB_GETTEXTLEN does not count: an entry of 20 characters
    // needs 21.
    std::wstring text(length + 1, L'\0');
    DWORD_PTR copied = 0;
    if (!send(list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(text.data()), &copied) || copied > length) {
      return reply_err("the list does not answer");
    }
    text.resize(copied);
    items.push_back(utf8_from_wide(text));
  }
  return reply_ok_fields(items);
}

std::string cmd_dialog_selected(Session& session, const Command& command) {
  std::string error;
  HWND list = dialog_control(session, command, &error);
  if (!list) return reply_err(error);
  DWORD_PTR selected = 0;
  if (!send(list, LB_GETCURSEL, 0, 0, &selected)) return reply_err("the dialog does not answer");
  // Without a selection the answer is LB_ERR; the signed casts make the reply "-1" and not a huge
  // unsigned number.
  return reply_ok(std::to_string(static_cast<long long>(static_cast<LRESULT>(selected))));
}

std::string cmd_dialog_select(Session& session, const Command& command) {
  std::string error;
  HWND list = dialog_control(session, command, &error);
  if (!list) return reply_err(error);
  long long index = 0;
  // A negative index is refused here because LB_SETCURSEL takes -1 as a request to clear the
  // selection.
  if (command.words.size() != 2 || !parse_number(command.words[1], &index) || index < 0) {
    return reply_err("expected a list id and an entry index");
  }
  DWORD_PTR result = 0;
  // LB_SETCURSEL moves the selection without an LBN_SELCHANGE notice to the dialog, unlike a
  // user's click.
  if (!send(list, LB_SETCURSEL, static_cast<WPARAM>(index), 0, &result)) return reply_err("the dialog does not answer");
  if (static_cast<LRESULT>(result) == LB_ERR) return reply_err("no such entry");
  return reply_ok();
}

// How wide the list says its widest entry is, against the width it shows: an entry fits when extent <= width.
std::string cmd_dialog_extent(Session& session, const Command& command) {
  std::string error;
  HWND list = dialog_control(session, command, &error);
  if (!list) return reply_err(error);
  DWORD_PTR extent = 0;
  if (!send(list, LB_GETHORIZONTALEXTENT, 0, 0, &extent)) return reply_err("the dialog does not answer");
  // The client width leaves out borders and a vertical scroll bar. A reply of "260 300" means the
  // widest entry fits, "320 300" that it does not.
  RECT client{};
  GetClientRect(list, &client);
  return reply_ok(std::to_string(extent) + " " + std::to_string(client.right - client.left));
}

// Id 0 names the dialog itself, which the class test then refuses as no button. The click is
// posted so that the wait for closing starts at once.
std::string cmd_dialog_press(Session& session, const Command& command) {
  std::string error;
  HWND button = dialog_control(session, command, &error);
  if (!button) return reply_err(error);
  DWORD timeout = 0;
  if (command.words.size() != 2 || !parse_timeout(command.words[1], &timeout)) {
    return reply_err("expected a button id and a timeout");
  }
  if (class_name(button) != L"Button" || !IsWindowVisible(button)) return reply_err("no such button");
  if (!IsWindowEnabled(button)) return reply_err("disabled");
  if (!PostMessageW(button, BM_CLICK, 0, 0)) return reply_err("PostMessage failed");
  // The wait takes its timeout as the first word, so the second word moves up: "1 5000" here
  // becomes "5000" there.
  return cmd_dialog_gone(session, Command{"dialog_gone", {command.words[1]}, command.words[1]});
}

// Forgets the dialog only after it has closed; after a timeout the other dialog commands can still
// use it. A dialog that closed before the call counts as gone.
std::string cmd_dialog_gone(Session& session, const Command& command) {
  DWORD timeout = 0;
  if (command.words.empty() || !parse_timeout(command.words[0], &timeout)) return reply_err("expected a timeout");
  if (!session.dialog) return reply_err("no dialog");
  if (!poll_until(timeout, [&] { return !IsWindow(session.dialog); })) return reply_err("the dialog stays");
  session.dialog = nullptr;
  return reply_ok();
}
