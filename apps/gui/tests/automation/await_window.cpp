// Waiting for a dialog that the program under test opens over its main window.
#include "line_escape.h"
#include "session.h"

// Polls until a top-level window owned by the main window satisfies is_wanted, and replies with
// its escaped title. The wait also ends when the program does, so a crash is not reported as a
// timeout. *found is set only together with an ok reply: a window that does not give its title is
// dropped again.
std::string await_owned_window(Session& session, const Command& command, bool (*is_wanted)(HWND),
                               const std::string& what, HWND* found) {
  *found = nullptr;
  DWORD timeout = 0;
  if (command.words.empty() || !parse_timeout(command.words[0], &timeout)) return reply_err("expected a timeout");
  if (!session.main || !IsWindow(session.main)) return reply_err("no main window");
  poll_until(timeout, [&] {
    for (HWND window : session.target.top_windows()) {
      if (GetWindow(window, GW_OWNER) == session.main && is_wanted(window)) {
        *found = window;
        return true;
      }
    }
    return !session.target.running();
  });
  if (!*found) return reply_err(session.target.running() ? "no " + what + " in time" : "the program has ended");
  std::wstring title;
  if (!window_text(*found, &title)) {
    *found = nullptr;
    return reply_err("the " + what + " does not answer");
  }
  return reply_ok(escape_text(utf8_from_wide(title)));
}
