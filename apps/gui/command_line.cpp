#include "command_line.h"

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

}  // namespace

const wchar_t kHelpText[] =
    L"Command line parameters:\n\t/?\t\t- This help\n\t/en\t\t- Force English interface language\n"
    L"\t/ru\t\t- Force Russian interface language\n\tfilename.bin\t- Load firmware from the specified file\n";

CommandLine parse_command_line(int count, wchar_t* const* args) {
  CommandLine line;
  for (int i = 0; i < count; ++i) {
    const wchar_t* arg = args[i];
    if (arg == nullptr) continue;
    if (arg[0] == L'-' || arg[0] == L'/') {
      const wchar_t* option = arg + 1;
      if (equals_ignoring_ascii_case(option, "?") || equals_ignoring_ascii_case(option, "h") ||
          equals_ignoring_ascii_case(option, "help")) {
        line.help = true;
        return line;
      }
      if (equals_ignoring_ascii_case(option, "en")) line.language = kLanguageEnglish;
      if (equals_ignoring_ascii_case(option, "ru")) line.language = kLanguageRussian;
    } else if (line.file_name == nullptr) {
      line.file_name = arg;
    }
  }
  return line;
}
