// Commands on message boxes of the launched program: wait for one, read it, press one of its buttons.
#include "screen.h"
#include "session.h"

namespace {

constexpr int kTextId = 0xFFFF;
constexpr int kIconId = 1088;

// Looks at the program's top-level windows whoever owns them, so ownerless boxes count too.
std::vector<HWND> message_boxes(const Session& session) {
  std::vector<HWND> boxes;
  for (HWND window : session.target.top_windows()) {
    if (is_message_box(window)) boxes.push_back(window);
  }
  return boxes;
}

// The remembered handle can outlive its box, so it is checked with IsWindow on each use.
bool have_box(const Session& session, std::string* error) {
  if (session.box && IsWindow(session.box)) return true;
  *error = "no message box";
  return false;
}

}  // namespace

// Remembers the box it finds in session.box, on which the other box commands work, so it must
// succeed before them. The reply names the owner: "none", "main", "file" for the remembered file
// dialog, or "other". On failure the earlier session.box is kept.
std::string cmd_box(Session& session, const Command& command) {
  DWORD timeout = 0;
  if (command.words.empty() || !parse_timeout(command.words[0], &timeout)) return reply_err("expected a timeout");
  if (!session.target.launched()) return reply_err("nothing launched");
  HWND found = nullptr;
  poll_until(timeout, [&] {
    const auto boxes = message_boxes(session);
    found = boxes.empty() ? nullptr : boxes.front();
    // The program's end stops the wait as well; the reply below then tells the two cases apart.
    return found != nullptr || !session.target.running();
  });
  if (!found) return reply_err(session.target.running() ? "no message box in time" : "the program has ended");
  session.box = found;
  HWND owner = GetWindow(found, GW_OWNER);
  if (!owner) return reply_ok("none");
  if (owner == session.main) return reply_ok("main");
  return reply_ok(session.file_dialog && owner == session.file_dialog ? "file" : "other");
}

std::string cmd_boxes(Session& session, const Command&) {
  return reply_ok(std::to_string(message_boxes(session).size()));
}

std::string cmd_box_caption(Session& session, const Command&) {
  std::string error;
  if (!have_box(session, &error)) return reply_err(error);
  std::wstring text;
  if (!window_text(session.box, &text)) return reply_err("the box does not answer");
  return reply_ok(escape_text(utf8_from_wide(text)));
}

std::string cmd_box_text(Session& session, const Command&) {
  std::string error;
  if (!have_box(session, &error)) return reply_err(error);
  std::wstring text;
  // The caption belongs to the box window, but the message is in a child control, found by its id.
  if (!window_text(GetDlgItem(session.box, kTextId), &text)) return reply_err("the box does not answer");
  return reply_ok(escape_text(utf8_from_wide(text)));
}

// Icon handles mean nothing across processes under Wine, so the icon is recognised by its pixels on the screen.
// The box may still be painting: wait until the picture is one of the known icons or the time is up.
std::string cmd_box_icon(Session& session, const Command& command) {
  DWORD timeout = 0;
  if (command.words.empty() || !parse_timeout(command.words[0], &timeout)) return reply_err("expected a timeout");
  std::string error;
  if (!have_box(session, &error)) return reply_err(error);
  HWND icon = GetDlgItem(session.box, kIconId);
  if (!icon || !IsWindowVisible(icon)) return reply_ok("none");
  DWORD_PTR handle = 0;
  // Only an answer of zero proves that there is no icon. If the control does not answer in time,
  // the pixels decide.
  if (SendMessageTimeoutW(icon, STM_GETICON, 0, 0, SMTO_ABORTIFHUNG, kAnswerTimeoutMs, &handle) && handle == 0) {
    return reply_ok("none");
  }
  std::string kind = "unknown";
  // A failed capture keeps the last result, and when time runs out that result is the reply, so
  // "unknown" or "none" can still come back.
  poll_until(timeout, [&] {
    Pixels pixels;
    if (capture_client(icon, &pixels)) kind = icon_kind(pixels);
    return kind != "unknown" && kind != "none";
  });
  return reply_ok(kind);
}

// Lists the visible buttons in the box's child order, each as its id and text. These ids are what
// cmd_box_press expects.
std::string cmd_box_buttons(Session& session, const Command&) {
  std::string error;
  if (!have_box(session, &error)) return reply_err(error);
  std::vector<std::string> fields;
  for (HWND child = GetWindow(session.box, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    if (class_name(child) != L"Button" || !IsWindowVisible(child)) continue;
    std::wstring text;
    window_text(child, &text);
    fields.push_back(std::to_string(GetDlgCtrlID(child)) + " " + utf8_from_wide(text));
  }
  return reply_ok_fields(fields);
}

// Presses a button and succeeds only once the box has gone. If it stays, session.box is kept, so
// the box can still be read or pressed again.
std::string cmd_box_press(Session& session, const Command& command) {
  std::string error;
  if (!have_box(session, &error)) return reply_err(error);
  long long id = 0;
  DWORD timeout = 0;
  if (command.words.size() != 2 || !parse_number(command.words[0], &id) || !parse_timeout(command.words[1], &timeout)) {
    return reply_err("expected a button id and a timeout");
  }
  HWND button = GetDlgItem(session.box, static_cast<int>(id));
  if (!button || class_name(button) != L"Button" || !IsWindowVisible(button)) return reply_err("no such button");
  if (!IsWindowEnabled(button)) return reply_err("disabled");
  // Posted, not sent: a sent click would hold this call until the button's handler returned, which
  // may be long if it opens another window.
  if (!PostMessageW(button, BM_CLICK, 0, 0)) return reply_err("PostMessage failed");
  if (!poll_until(timeout, [&] { return !IsWindow(session.box); })) return reply_err("the box stays");
  session.box = nullptr;
  return reply_ok();
}

// Waits for a box to close without pressing anything. It tests session.box itself and not
// have_box, because a box that has already closed is the success case here and no error.
std::string cmd_box_gone(Session& session, const Command& command) {
  DWORD timeout = 0;
  if (command.words.empty() || !parse_timeout(command.words[0], &timeout)) return reply_err("expected a timeout");
  if (!session.box) return reply_err("no message box");
  if (!poll_until(timeout, [&] { return !IsWindow(session.box); })) return reply_err("the box stays");
  session.box = nullptr;
  return reply_ok();
}
