// What Windows sends the main window when the user's session ends (a logoff, a shutdown): the question whether
// it may end, and the news that it ends or not. Sent, not posted, as Windows sends them, and bounded in time.
#include "session.h"

namespace {

// The main window, or nullptr with the reason in *error.
HWND main_window(const Session& session, std::string* error) {
  if (!session.main || !IsWindow(session.main)) {
    *error = "no main window";
    return nullptr;
  }
  return session.main;
}

}  // namespace

std::string cmd_query_end(Session& session, const Command& command) {
  DWORD timeout_ms = 0;
  if (!parse_timeout(command.rest, &timeout_ms)) return reply_err("expected a timeout");
  std::string error;
  HWND main = main_window(session, &error);
  if (!main) return reply_err(error);
  DWORD_PTR answer = 0;
  if (!SendMessageTimeoutW(main, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, SMTO_ABORTIFHUNG, timeout_ms, &answer)) {
    return reply_err("no answer");
  }
  return reply_ok(answer ? "1" : "0");
}

std::string cmd_end_session(Session& session, const Command& command) {
  const std::size_t space = command.rest.find(' ');
  DWORD timeout_ms = 0;
  if (space == std::string::npos || !parse_timeout(command.rest.substr(0, space), &timeout_ms)) {
    return reply_err("expected a timeout and 0 or 1");
  }
  const std::string ending = command.rest.substr(space + 1);
  if (ending != "0" && ending != "1") return reply_err("expected 0 or 1");
  std::string error;
  HWND main = main_window(session, &error);
  if (!main) return reply_err(error);
  DWORD_PTR answer = 0;
  if (!SendMessageTimeoutW(main, WM_ENDSESSION, ending == "1" ? TRUE : FALSE, ENDSESSION_LOGOFF, SMTO_ABORTIFHUNG,
                           timeout_ms, &answer)) {
    return reply_err("no answer");
  }
  return reply_ok();
}
