#include "command_line.h"

#include <string>

#include "module_name.h"
#include "ui_texts.h"

namespace {

bool equals_ignoring_ascii_case(const wchar_t* text, const char* lower) {
  for (; *text != L'\0' && *lower != '\0'; ++text, ++lower) {
    wchar_t c = *text;
    if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
    if (c != static_cast<wchar_t>(*lower)) return false;
  }
  return *text == L'\0' && *lower == '\0';
}

// A module name as the console takes it; a character outside ASCII makes it no module name.
bool parse_wide_module_name(const wchar_t* text, ModuleId* module) {
  std::string narrow;
  for (; *text != L'\0'; ++text) {
    if (*text > 0x7F) return false;
    narrow += static_cast<char>(*text);
  }
  return parse_module_name(narrow.c_str(), module);
}

// 64 hexadecimal digits, either case, as the console's --sha256 takes them.
bool is_sha256_text(const wchar_t* text) {
  int digits = 0;
  for (; *text != L'\0'; ++text, ++digits) {
    const wchar_t c = *text;
    if (!((c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f') || (c >= L'A' && c <= L'F'))) return false;
  }
  return digits == 64;
}

bool is_option(const wchar_t* arg) {
  return arg != nullptr && (arg[0] == L'-' || arg[0] == L'/');
}

// The mode the arguments ask for; the later of /quiet and /passive counts.
RunMode requested_mode(int count, wchar_t* const* args) {
  RunMode mode = RunMode::window;
  for (int i = 0; i < count; ++i) {
    if (!is_option(args[i])) continue;
    if (equals_ignoring_ascii_case(args[i] + 1, "quiet")) mode = RunMode::quiet;
    if (equals_ignoring_ascii_case(args[i] + 1, "passive")) mode = RunMode::passive;
  }
  return mode;
}

}  // namespace

const wchar_t kHelpText[] =
    L"Command line parameters:\n\t/?\t\t- This help\n\t/en\t\t- Force English interface language\n"
    L"\t/ru\t\t- Force Russian interface language\n\tfilename.bin\t- Load firmware from the specified file\n"
    L"\t/quiet\t\t- Update with no window, then end with an exit code\n"
    L"\t/passive\t\t- Update showing only the progress, then end\n"
    L"\t/fastrun\t\t- With /quiet or /passive: FastRun mode on\n"
    L"\t/verify\t\t- With /quiet or /passive: read every page back\n"
    L"\t/module DRIVER:SLOT\t- With /quiet or /passive: update that module\n"
    L"\t/report FILE\t- With /quiet or /passive: append the outcome to FILE\n"
    L"\t/sha256 HEX\t- With /quiet or /passive: only a file of that SHA-256\n"
    L"\t/nodowngrade\t- With /quiet or /passive: leave newer firmware alone\n";

CommandLine parse_command_line(int count, wchar_t* const* args) {
  CommandLine line;
  // The window reads its arguments as it always did: an option it does not know is ignored, and does not take the
  // argument after it.
  line.mode = requested_mode(count, args);
  const bool unattended = line.mode != RunMode::window;
  bool unknown_option = false;
  bool value_missing = false;
  for (int i = 0; i < count; ++i) {
    const wchar_t* arg = args[i];
    if (arg == nullptr) continue;
    if (is_option(arg)) {
      const wchar_t* option = arg + 1;
      if (equals_ignoring_ascii_case(option, "?") || equals_ignoring_ascii_case(option, "h") ||
          equals_ignoring_ascii_case(option, "help")) {
        line.help = true;
        return line;
      }
      if (equals_ignoring_ascii_case(option, "en")) {
        line.language = kLanguageEnglish;
      } else if (equals_ignoring_ascii_case(option, "ru")) {
        line.language = kLanguageRussian;
      } else if (equals_ignoring_ascii_case(option, "quiet") || equals_ignoring_ascii_case(option, "passive")) {
        continue;
      } else if (!unattended) {
        continue;
      } else if (equals_ignoring_ascii_case(option, "fastrun")) {
        line.fastrun = true;
      } else if (equals_ignoring_ascii_case(option, "verify")) {
        line.verify = true;
      } else if (equals_ignoring_ascii_case(option, "module")) {
        // The name is the next argument, as the console's --module takes it.
        if (i + 1 < count && args[i + 1] != nullptr && parse_wide_module_name(args[i + 1], &line.module)) {
          line.module_named = true;
          ++i;
        } else {
          value_missing = true;
        }
      } else if (equals_ignoring_ascii_case(option, "report")) {
        // The file is the next argument, whatever it looks like: "-" and "/" may begin a file name too.
        if (i + 1 < count && args[i + 1] != nullptr && args[i + 1][0] != L'\0') {
          line.report = args[i + 1];
          ++i;
        } else {
          value_missing = true;
        }
      } else if (equals_ignoring_ascii_case(option, "sha256")) {
        if (i + 1 < count && args[i + 1] != nullptr && is_sha256_text(args[i + 1])) {
          line.sha256 = args[i + 1];
          ++i;
        } else {
          value_missing = true;
        }
      } else if (equals_ignoring_ascii_case(option, "nodowngrade")) {
        line.no_downgrade = true;
      } else {
        unknown_option = true;
      }
    } else if (line.file_name == nullptr) {
      line.file_name = arg;
    }
  }
  line.not_understood = unknown_option || value_missing;
  return line;
}
