// A file that the client holds open, as another program that has it open for writing would: the launched
// program can still read it, but can neither write nor replace it while it is held.
#include "session.h"

std::string cmd_hold(Session& session, const Command& command) {
  const std::wstring path = wide_from_utf8(unescape_text(command.rest));
  if (path.empty()) return reply_err("expected a path");
  if (session.held_file != INVALID_HANDLE_VALUE) return reply_err("a file is held already");
  session.held_file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (session.held_file == INVALID_HANDLE_VALUE) {
    return reply_err("cannot open the file: error " + std::to_string(GetLastError()));
  }
  return reply_ok();
}

std::string cmd_release(Session& session, const Command&) {
  if (session.held_file == INVALID_HANDLE_VALUE) return reply_err("no file is held");
  CloseHandle(session.held_file);
  session.held_file = INVALID_HANDLE_VALUE;
  return reply_ok();
}
