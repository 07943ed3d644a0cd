// Commands on the controls of the main window: read their texts and states, press buttons and keys by posted
// messages, read their geometry, styles and on-screen colours.
#include <cstdio>

#include "screen.h"
#include "session.h"

namespace {

// The control of the main window that a word names: its id, or 0 for the main window itself.
HWND find_control(const Session& session, const std::string& word, std::string* error) {
  long long id = 0;
  // The id is checked before the main window, so a malformed word gets its own error even when no
  // window is open.
  if (!parse_number(word, &id) || id < 0 || id > 0xFFFF) {
    *error = "expected a control id";
    return nullptr;
  }
  if (!session.main || !IsWindow(session.main)) {
    *error = "no main window";
    return nullptr;
  }
  if (id == 0) return session.main;
  HWND control = GetDlgItem(session.main, static_cast<int>(id));
  if (!control) *error = "no control " + word;
  return control;
}

// The window that has the keyboard focus in the main window's thread, once the main window is in the foreground.
HWND focused_window(const Session& session, DWORD timeout_ms) {
  if (!session.main || !IsWindow(session.main)) return nullptr;
  SetForegroundWindow(session.main);
  // Focus belongs to a thread's input queue, and GetFocus would see only this process's own.
  // GetGUIThreadInfo can ask about the program's thread.
  const DWORD thread = GetWindowThreadProcessId(session.main, nullptr);
  HWND focus = nullptr;
  // Activation takes effect with some delay, so the focus is asked for repeatedly. Null comes back
  // if none shows up in time.
  poll_until(timeout_ms, [&] {
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    if (GetGUIThreadInfo(thread, &info)) focus = info.hwndFocus;
    return focus != nullptr;
  });
  return focus;
}

// Windows' unsigned long has 32 bits, so the result is exactly eight digits, with leading zeros.
std::string hex8(unsigned long value) {
  char text[16];
  std::snprintf(text, sizeof text, "%08lX", value);
  return text;
}

// The mask drops the top byte, which keeps the text at six digits: 0x01FF8000 gives "FF8000".
std::string hex6(uint32_t rgb) {
  char text[16];
  std::snprintf(text, sizeof text, "%06X", static_cast<unsigned>(rgb & 0xFFFFFF));
  return text;
}

// Takes a key's name from the table or a virtual-key code from 1 to 255, so "return" and "13" give
// the same key. A digit is read as a code and not as the character on the key. 0 means unknown.
UINT virtual_key(const std::string& name) {
  static const struct {
    const char* name;
    UINT key;
  } keys[] = {{"escape", VK_ESCAPE}, {"return", VK_RETURN}, {"tab", VK_TAB}, {"space", VK_SPACE},
              {"left", VK_LEFT},     {"right", VK_RIGHT},   {"up", VK_UP},   {"down", VK_DOWN},
              {"home", VK_HOME},     {"end", VK_END},       {"f4", VK_F4},   {"delete", VK_DELETE}};
  for (const auto& key : keys) {
    if (name == key.name) return key.key;
  }
  long long code = 0;
  return parse_number(name, &code) && code > 0 && code < 256 ? static_cast<UINT>(code) : 0;
}

}  // namespace

// The text is asked of the control at the time of the call. What the program still has in its
// queue may change it later, so run cmd_sync first after a click.
std::string cmd_text(Session& session, const Command& command) {
  std::string error;
  HWND control = find_control(session, command.words.empty() ? "" : command.words[0], &error);
  if (!control) return reply_err(error);
  std::wstring text;
  if (!window_text(control, &text)) return reply_err("the window does not answer");
  return reply_ok(escape_text(utf8_from_wide(text)));
}

std::string cmd_enabled(Session& session, const Command& command) {
  std::string error;
  HWND control = find_control(session, command.words.empty() ? "" : command.words[0], &error);
  if (!control) return reply_err(error);
  return reply_ok(IsWindowEnabled(control) ? "1" : "0");
}

std::string cmd_visible(Session& session, const Command& command) {
  std::string error;
  HWND control = find_control(session, command.words.empty() ? "" : command.words[0], &error);
  if (!control) return reply_err(error);
  return reply_ok(IsWindowVisible(control) ? "1" : "0");
}

// The reply is the number BM_GETCHECK gives: 0 unchecked, 1 checked, 2 indeterminate.
std::string cmd_checked(Session& session, const Command& command) {
  std::string error;
  HWND control = find_control(session, command.words.empty() ? "" : command.words[0], &error);
  if (!control) return reply_err(error);
  DWORD_PTR state = 0;
  if (!SendMessageTimeoutW(control, BM_GETCHECK, 0, 0, SMTO_ABORTIFHUNG, kAnswerTimeoutMs, &state)) {
    return reply_err("the window does not answer");
  }
  return reply_ok(std::to_string(state));
}

// Brings the main window to the foreground as a side effect. The reply is the focused window's
// control id and class, with 0 for the main window itself and -1 for a window outside it, such as
// a dialog on the same thread.
std::string cmd_focus(Session& session, const Command& command) {
  DWORD timeout = 0;
  if (command.words.empty() || !parse_timeout(command.words[0], &timeout)) return reply_err("expected a timeout");
  if (!session.main || !IsWindow(session.main)) return reply_err("no main window");
  HWND focus = focused_window(session, timeout);
  if (!focus) return reply_err("no window has the focus");
  int id = -1;
  if (focus == session.main) {
    id = 0;
  } else if (IsChild(session.main, focus)) {
    id = GetDlgCtrlID(focus);
  }
  return reply_ok(std::to_string(id) + " " + utf8_from_wide(class_name(focus)));
}

// Replies as soon as the click is posted, before the program has handled it. Use cmd_sync, or wait
// for the window it opens, before checking the effect.
std::string cmd_click(Session& session, const Command& command) {
  std::string error;
  HWND control = find_control(session, command.words.empty() ? "" : command.words[0], &error);
  if (!control) return reply_err(error);
  // A posted click on a disabled button still runs its handler under Wine; a user cannot press one.
  if (!IsWindowEnabled(control)) return reply_err("disabled");
  if (!IsWindowVisible(control)) return reply_err("hidden");
  if (!PostMessageW(control, BM_CLICK, 0, 0)) return reply_err("PostMessage failed");
  return reply_ok();
}

// Posts a key press and release to a control or to whatever has the focus. Posted messages pass
// through the program's message loop, where dialog keys such as Tab and Escape are handled; sent
// ones would bypass it. They do not change the keyboard state, so modifiers cannot be held this
// way.
std::string cmd_key(Session& session, const Command& command) {
  if (command.words.size() != 2) return reply_err("expected a key and a control id or focus");
  const UINT key = virtual_key(command.words[0]);
  if (key == 0) return reply_err("unknown key " + command.words[0]);
  std::string error;
  HWND target = nullptr;
  if (command.words[1] == "focus") {
    target = focused_window(session, 2000);
    if (!target) return reply_err("no window has the focus");
  } else {
    target = find_control(session, command.words[1], &error);
    if (!target) return reply_err(error);
  }
  // The scan code belongs in bits 16 to 23 of lParam, above the repeat count of 1.
  const LPARAM scan = static_cast<LPARAM>(MapVirtualKeyW(key, MAPVK_VK_TO_VSC)) << 16;
  // The release also sets bit 30, key was down, and bit 31, key is going up. For scan code 0x1C
  // the two values are 0x001C0001 and 0xC01C0001.
  if (!PostMessageW(target, WM_KEYDOWN, key, 1 | scan) ||
      !PostMessageW(target, WM_KEYUP, key, 1 | scan | (1L << 30) | (1UL << 31))) {
    return reply_err("PostMessage failed");
  }
  return reply_ok();
}

// Waits until the program has handled every message posted to it before this command: posts a change of the
// first edit control's text limit behind them, waits until the limit shows it, and posts the old limit back.
std::string cmd_sync(Session& session, const Command& command) {
  DWORD timeout = 0;
  if (command.words.empty() || !parse_timeout(command.words[0], &timeout)) return reply_err("expected a timeout");
  if (!session.main || !IsWindow(session.main)) return reply_err("no main window");
  HWND edit = FindWindowExW(session.main, nullptr, L"Edit", nullptr);
  if (!edit) return reply_err("no edit control to synchronise with");
  DWORD_PTR limit = 0;
  if (!SendMessageTimeoutW(edit, EM_GETLIMITTEXT, 0, 0, SMTO_ABORTIFHUNG, kAnswerTimeoutMs, &limit)) {
    return reply_err("the window does not answer");
  }
  // Flipping the lowest bit always gives a value different from the current limit, by just one:
  // 30000 becomes 30001, and 30001 becomes 30000.
  const DWORD_PTR marker = limit ^ 1;
  // This one must be posted: a sent message is handled ahead of the posted ones and would prove
  // nothing about them. The sent queries below can overtake the queue for the same reason, and see
  // the old limit until the marker's turn comes.
  if (!PostMessageW(edit, EM_SETLIMITTEXT, marker, 0)) return reply_err("PostMessage failed");
  const bool seen = poll_until(timeout, [&] {
    DWORD_PTR now = 0;
    return SendMessageTimeoutW(edit, EM_GETLIMITTEXT, 0, 0, SMTO_ABORTIFHUNG, kAnswerTimeoutMs, &now) && now == marker;
  });
  // Posted even after a timeout. It stands in the queue behind the marker, so the old limit is the
  // one that remains.
  PostMessageW(edit, EM_SETLIMITTEXT, limit, 0);
  return seen ? reply_ok() : reply_err("the program did not handle its messages in time");
}

// Gives left, top, right and bottom in the main window's client coordinates. For the main window
// itself that is its client area, so the reply starts with "0 0" and carries the size.
std::string cmd_rect(Session& session, const Command& command) {
  std::string error;
  HWND control = find_control(session, command.words.empty() ? "" : command.words[0], &error);
  if (!control) return reply_err(error);
  RECT rect;
  if (control == session.main) {
    GetClientRect(control, &rect);
  } else {
    GetWindowRect(control, &rect);
    // Maps from the screen, which nullptr stands for. A RECT is laid out as two POINTs, hence the
    // count of 2.
    MapWindowPoints(nullptr, session.main, reinterpret_cast<POINT*>(&rect), 2);
  }
  return reply_ok(std::to_string(rect.left) + " " + std::to_string(rect.top) + " " + std::to_string(rect.right) + " " +
                  std::to_string(rect.bottom));
}

// Without a word it reports the main window. The reply holds the style, then the extended style.
std::string cmd_style(Session& session, const Command& command) {
  std::string error;
  HWND control = find_control(session, command.words.empty() ? "0" : command.words[0], &error);
  if (!control) return reply_err(error);
  return reply_ok(hex8(static_cast<unsigned long>(GetWindowLongW(control, GWL_STYLE))) + " " +
                  hex8(static_cast<unsigned long>(GetWindowLongW(control, GWL_EXSTYLE))));
}

// Lists the direct children in the order Windows keeps them, hidden ones included. Each field
// holds id, class, style and extended style.
std::string cmd_children(Session& session, const Command&) {
  if (!session.main || !IsWindow(session.main)) return reply_err("no main window");
  std::vector<std::string> fields;
  for (HWND child = GetWindow(session.main, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    fields.push_back(std::to_string(GetDlgCtrlID(child)) + " " + utf8_from_wide(class_name(child)) + " " +
                     hex8(static_cast<unsigned long>(GetWindowLongW(child, GWL_STYLE))) + " " +
                     hex8(static_cast<unsigned long>(GetWindowLongW(child, GWL_EXSTYLE))));
  }
  return reply_ok_fields(fields);
}

// Reads the pixels actually on the screen, so the control must be shown and painted first. When no
// text colour is found, the first word is "none" and the background still follows, as in "none
// F0F0F0".
std::string cmd_colour(Session& session, const Command& command) {
  std::string error;
  HWND control = find_control(session, command.words.empty() ? "" : command.words[0], &error);
  if (!control) return reply_err(error);
  Pixels pixels;
  if (!capture_client(control, &pixels)) return reply_err("cannot read the screen");
  const TextColours colours = text_colours(pixels);
  return reply_ok((colours.has_text ? hex6(colours.text) : std::string("none")) + " " + hex6(colours.background));
}
