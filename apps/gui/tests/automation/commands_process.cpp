// Commands about the launched program as a whole: starting it, finding its main window, closing, its exit.
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "session.h"

// Takes at most 18 characters, so the value cannot overflow long long, whose maximum has 19
// digits. The whole word must be a number: for "12x" strtoll stops at the x and the word is
// refused. *value is written only on success.
bool parse_number(const std::string& word, long long* value) {
  if (word.empty() || word.size() > 18) return false;
  char* end = nullptr;
  const long long parsed = std::strtoll(word.c_str(), &end, 10);
  if (*end != '\0') return false;
  *value = parsed;
  return true;
}

// Accepts 0 to 600000 milliseconds, that is up to ten minutes; *timeout_ms stays untouched
// otherwise.
bool parse_timeout(const std::string& word, DWORD* timeout_ms) {
  long long value = 0;
  if (!parse_number(word, &value) || value < 0 || value > 600000) return false;
  *timeout_ms = static_cast<DWORD>(value);
  return true;
}

// Gives what follows the first n words, inner spaces kept. It cuts the raw line before unescaping,
// and each single space ends a word: with n = 1, "5000 My title" is cut at index 5 and gives "My
// title". With fewer than n spaces the result is empty.
std::string text_after_words(const Command& command, std::size_t n) {
  std::size_t at = 0;
  for (std::size_t i = 0; i < n; ++i) {
    at = command.rest.find(' ', at);
    if (at == std::string::npos) return {};
    ++at;
  }
  return unescape_text(command.rest.substr(at));
}

std::string cmd_env(Session& session, const Command& command) {
  const std::string assignment = unescape_text(command.rest);
  if (assignment.empty()) {
    session.target.clear_environment();
    return reply_ok();
  }
  // The search starts at 1 so that at least one character stands before the equals sign: "=x" is
  // refused, "A=" is accepted.
  if (assignment.find('=', 1) == std::string::npos) return reply_err("expected NAME=VALUE");
  session.target.add_environment(wide_from_utf8(assignment));
  return reply_ok();
}

std::string cmd_cwd(Session& session, const Command& command) {
  session.target.set_folder(wide_from_utf8(unescape_text(command.rest)));
  return reply_ok();
}

std::string cmd_launch(Session& session, const Command& command) {
  const std::string line = unescape_text(command.rest);
  if (line.empty()) return reply_err("expected a command line");
  std::string error;
  if (!session.target.launch(wide_from_utf8(line), &error)) return reply_err(error);
  // The window handles belong to the program launched before, so they are dropped, but only once
  // the new launch has succeeded.
  session.main = nullptr;
  session.box = nullptr;
  session.file_dialog = nullptr;
  return reply_ok(std::to_string(session.target.pid()));
}

std::string cmd_main(Session& session, const Command& command) {
  DWORD timeout = 0;
  if (command.words.empty() || !parse_timeout(command.words[0], &timeout)) return reply_err("expected a timeout");
  if (!session.target.launched()) return reply_err("nothing launched");
  const bool by_title = command.words.size() > 1;
  const std::wstring title = wide_from_utf8(text_after_words(command, 1));
  HWND found = nullptr;
  std::wstring found_title;
  // The wait ends early both when a window is found and when the program has ended, so its result
  // says little; found decides below.
  poll_until(timeout, [&] {
    for (HWND window : session.target.top_windows()) {
      // A message box is a top-level window too and may appear before the main window or instead
      // of it.
      if (is_message_box(window)) continue;
      std::wstring text;
      // A window that gives no text is passed over in this round and tried again in the next.
      if (!window_text(window, &text)) continue;
      if (by_title && text != title) continue;
      found = window;
      found_title = text;
      return true;
    }
    return !session.target.running();
  });
  if (!found) return reply_err(session.target.running() ? "no main window in time" : "the program has ended");
  session.main = found;
  return reply_ok(escape_text(utf8_from_wide(found_title)));
}

std::string cmd_windows(Session& session, const Command&) {
  std::vector<std::string> fields;
  for (HWND window : session.target.top_windows()) {
    std::wstring text;
    // The result is ignored on purpose: a window that gives no text is still listed with its
    // class.
    window_text(window, &text);
    fields.push_back(utf8_from_wide(class_name(window)) + " " + utf8_from_wide(text));
  }
  return reply_ok_fields(fields);
}

std::string cmd_close(Session& session, const Command&) {
  if (!session.main || !IsWindow(session.main)) return reply_err("no main window");
  // Posted, not sent, so the reply does not wait while the program handles the message, for
  // instance by asking a question first. cmd_gone waits for the outcome.
  if (!PostMessageW(session.main, WM_CLOSE, 0, 0)) return reply_err("PostMessage failed");
  return reply_ok();
}

std::string cmd_gone(Session& session, const Command& command) {
  DWORD timeout = 0;
  if (command.words.empty() || !parse_timeout(command.words[0], &timeout)) return reply_err("expected a timeout");
  if (!session.main) return reply_err("no main window");
  // session.main keeps its value afterwards, so asking again still finds the window gone instead
  // of failing with "no main window".
  if (!poll_until(timeout, [&] { return !IsWindow(session.main); })) return reply_err("the main window stays");
  return reply_ok();
}

std::string cmd_wait_exit(Session& session, const Command& command) {
  DWORD timeout = 0;
  if (command.words.empty() || !parse_timeout(command.words[0], &timeout)) return reply_err("expected a timeout");
  if (!session.target.launched()) return reply_err("nothing launched");
  DWORD code = 0;
  if (!session.target.wait_exit(timeout, &code)) return reply_err("still running");
  // Written as a signed number: exit code 0xC0000005 gives -1073741819.
  return reply_ok(std::to_string(static_cast<int32_t>(code)));
}

// Waits for the exit as wait_exit does, looking at the program's visible top-level windows all the while: a program
// that must show none is caught even by a window it shows only for a moment. Each window is described as it was
// first seen (a window on its way out may no longer give its title).
std::string cmd_watch_exit(Session& session, const Command& command) {
  DWORD timeout = 0;
  if (command.words.empty() || !parse_timeout(command.words[0], &timeout)) return reply_err("expected a timeout");
  if (!session.target.launched()) return reply_err("nothing launched");
  std::vector<HWND> seen_windows;
  std::vector<std::string> seen;
  DWORD code = 0;
  const bool ended = poll_until(timeout, [&] {
    for (HWND window : session.target.top_windows()) {
      // Each handle is recorded once, however many rounds the window stays open.
      if (std::find(seen_windows.begin(), seen_windows.end(), window) != seen_windows.end()) continue;
      const std::wstring class_text = class_name(window);
      if (class_text.empty()) continue;  // gone between the listing and now
      std::wstring text;
      window_text(window, &text);
      seen_windows.push_back(window);
      seen.push_back(utf8_from_wide(class_text) + " " + utf8_from_wide(text));
    }
    // Asked after the windows are listed, so each round looks at them at least once before the
    // wait can end.
    return session.target.wait_exit(0, &code);
  });
  if (!ended) return reply_err("still running");
  // The exit code goes in front, as the first field; the windows follow in the order they were
  // seen.
  seen.insert(seen.begin(), std::to_string(static_cast<int32_t>(code)));
  return reply_ok_fields(seen);
}

std::string cmd_running(Session& session, const Command&) {
  return reply_ok(session.target.running() ? "1" : "0");
}

// Forgets the window handles along with the program; a file held by cmd_hold stays held.
std::string cmd_terminate(Session& session, const Command&) {
  session.target.terminate();
  session.main = nullptr;
  session.box = nullptr;
  session.file_dialog = nullptr;
  return reply_ok();
}
