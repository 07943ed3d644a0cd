// Reading a control's text while its program does not answer messages (it waits in a system call on its window's
// thread): the text the system keeps for the window, as GetWindowText gives it for another process's windows
// without asking that process.
#include "session.h"

std::string cmd_stored_text(Session& session, const Command& command) {
  long long id = 0;
  if (command.words.empty() || !parse_number(command.words[0], &id) || id < 0 || id > 0xFFFF) {
    return reply_err("expected a control id");
  }
  if (!session.main || !IsWindow(session.main)) return reply_err("no main window");
  HWND window = id == 0 ? session.main : GetDlgItem(session.main, static_cast<int>(id));
  if (!window) return reply_err("no control " + command.words[0]);
  wchar_t text[1024];
  const int length = GetWindowTextW(window, text, 1024);
  return reply_ok(escape_text(utf8_from_wide(std::wstring(text, length > 0 ? static_cast<size_t>(length) : 0))));
}
