// Text for the console programs' standard output and error. The programs carry text as UTF-8; to a console window
// it is written as UTF-16, so that every name shows as typed whatever the console's code page, and to a file or a
// pipe as the very UTF-8 bytes (natively always the bytes).
#pragma once
#include <cstdarg>
#include <cstddef>
#include <string>

#if defined(__GNUC__)
#define CONSOLE_PRINTF_FORMAT(fmt, first) __attribute__((format(printf, fmt, first)))
#else
#define CONSOLE_PRINTF_FORMAT(fmt, first)
#endif

enum class ConsoleStream { out, err };

// Writes length bytes of UTF-8 text. On a console window, whatever the C stream holds is written first, so the
// order of the text stays as it was written; bytes that are not UTF-8 show as U+FFFD there.
void console_write(ConsoleStream stream, const char* text, std::size_t length);
// The same for NUL-terminated text.
void console_write(ConsoleStream stream, const char* text);
// printf-style formatted text.
void console_printf(ConsoleStream stream, const char* format, ...) CONSOLE_PRINTF_FORMAT(2, 3);
void console_vprintf(ConsoleStream stream, const char* format, va_list args) CONSOLE_PRINTF_FORMAT(2, 0);
// The text console_vprintf writes, for a writer that gathers it first; empty when the format fails.
std::string console_vformat(const char* format, va_list args) CONSOLE_PRINTF_FORMAT(1, 0);
// Writes out what the C stream holds (before the process ends, or before the other stream is written).
void console_flush(ConsoleStream stream);
// Whether the stream goes to a console window (where text can be rewritten in place); natively never.
bool console_is_window(ConsoleStream stream);
