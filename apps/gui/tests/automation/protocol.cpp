/*
 * Converts text between UTF-8 and UTF-16, splits a command line into its name and words, and
 * builds the reply line. Parsing leaves escapes as they are, while field lists and error reasons
 * are escaped here on the way out. None of it keeps state between calls.
 */
#include "protocol.h"

#include <windows.h>

std::wstring wide_from_utf8(const std::string& text) {
  if (text.empty()) return {};
  // The length is passed explicitly, so neither call counts or writes a terminating null.
  const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

std::string utf8_from_wide(const std::wstring& text) {
  if (text.empty()) return {};
  const int n =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
  return out;
}

Command parse_command(const std::string& line) {
  Command command;
  std::string text = line;
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.pop_back();
  const auto blank = text.find(' ');
  command.name = text.substr(0, blank);
  if (blank == std::string::npos) return command;
  command.rest = text.substr(blank + 1);
  std::size_t start = 0;
  // The test is <= so that a trailing blank yields an empty last word: for the rest "b " the words
  // are "b" and "".
  while (start <= command.rest.size()) {
    const auto end = command.rest.find(' ', start);
    command.words.push_back(command.rest.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return command;
}

// The payload goes out as given, so a caller with free text must escape it first.
std::string reply_ok(const std::string& payload) {
  return payload.empty() ? "ok" : "ok " + payload;
}

std::string reply_ok_fields(const std::vector<std::string>& texts) {
  std::string payload;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) payload += '\t';
    payload += escape_text(texts[i]);
  }
  return reply_ok(payload);
}

std::string reply_err(const std::string& reason) {
  return "err " + escape_text(reason);
}
