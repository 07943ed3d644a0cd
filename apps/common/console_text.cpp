/*
 * Sends UTF-8 text to standard output or standard error. The formatted calls first expand into one
 * string, which goes through console_write; that tries the console window and otherwise hands the
 * bytes to the C stream. The window is looked up afresh for each write, so no handle is kept
 * between calls. Outside Windows the window attempt returns false, which leaves the C stream as
 * the one path.
 */
#include "console_text.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <windows.h>

#include "z512/utf8.h"
#endif

namespace {

std::FILE* c_stream(ConsoleStream stream) {
  return stream == ConsoleStream::out ? stdout : stderr;
}

#if defined(_WIN32)

// The console window behind the stream, or nullptr when it goes to a file or a pipe.
HANDLE console_window(ConsoleStream stream) {
  const HANDLE handle = GetStdHandle(stream == ConsoleStream::out ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
  DWORD mode = 0;
  // GetConsoleMode fails on a handle that is no console, which is how a file or a pipe is told
  // apart here.
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE || !GetConsoleMode(handle, &mode)) return nullptr;
  return handle;
}

bool write_to_console_window(ConsoleStream stream, const char* text, std::size_t length) {
  const HANDLE console = console_window(stream);
  if (console == nullptr) return false;
  std::fflush(c_stream(stream));
  // A device name from a faulty module may hold anything: bytes that are no UTF-8 show as U+FFFD.
  const std::u16string wide = utf16_for_display(text, length);
  for (std::size_t done = 0; done < wide.size();) {
    // A long text goes out in pieces: 40000 units are offered as 16384, 16384 and 7232. The loop
    // advances by what was written, so a short write is continued from where it stopped.
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(wide.size() - done, 16384));
    DWORD written = 0;
    if (!WriteConsoleW(console, reinterpret_cast<const wchar_t*>(wide.data()) + done, chunk, &written, nullptr) ||
        written == 0) {
      break;
    }
    done += written;
  }
  // Also true after a failed write: part of the text may already show, and false would make
  // console_write send all of it again through the C stream.
  return true;
}

#else

bool write_to_console_window(ConsoleStream, const char*, std::size_t) {
  return false;
}

#endif

}  // namespace

void console_write(ConsoleStream stream, const char* text, std::size_t length) {
  if (length == 0 || write_to_console_window(stream, text, length)) return;
  // Through the C stream, so redirected output keeps its bytes and buffering as the programs always wrote them.
  std::fwrite(text, 1, length, c_stream(stream));
}

void console_write(ConsoleStream stream, const char* text) {
  console_write(stream, text, std::strlen(text));
}

std::string console_vformat(const char* format, va_list args) {
  char small[512];
  va_list again;
  // The first vsnprintf uses up args, so a second pass needs its own copy.
  va_copy(again, args);
  const int needed = std::vsnprintf(small, sizeof small, format, args);
  std::string text;
  // needed leaves out the terminating NUL: 511 characters still fit in small, while 512 take the
  // second pass with a buffer of 513.
  if (needed >= 0 && static_cast<std::size_t>(needed) < sizeof small) {
    text.assign(small, static_cast<std::size_t>(needed));
  } else if (needed >= 0) {
    std::vector<char> large(static_cast<std::size_t>(needed) + 1);
    std::vsnprintf(large.data(), large.size(), format, again);
    text.assign(large.data(), static_cast<std::size_t>(needed));
  }
  va_end(again);
  return text;
}

void console_vprintf(ConsoleStream stream, const char* format, va_list args) {
  const std::string text = console_vformat(format, args);
  console_write(stream, text.data(), text.size());
}

void console_printf(ConsoleStream stream, const char* format, ...) {
  va_list args;
  va_start(args, format);
  console_vprintf(stream, format, args);
  va_end(args);
}

void console_flush(ConsoleStream stream) {
  std::fflush(c_stream(stream));
}

bool console_is_window(ConsoleStream stream) {
#if defined(_WIN32)
  return console_window(stream) != nullptr;
#else
  (void)stream;
  return false;
#endif
}
