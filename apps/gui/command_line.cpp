#include "command_line.h"

#include "ui_texts.h"

namespace {

bool equals_ignoring_ascii_case(const char* text, const char* lower) {
  for (; *text != '\0' && *lower != '\0'; ++text, ++lower) {
    char c = *text;
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != *lower) return false;
  }
  return *text == *lower;
}

}  // namespace

const wchar_t kHelpText[] =
    L"Command line parameters:\n\t/?\t\t- This help\n\t/en\t\t- Force English interface language\n"
    L"\t/ru\t\t- Force Russian interface language\n\tfilename.bin\t- Load firmware from the specified file\n";

CommandLine parse_command_line(int count, char* const* args) {
  CommandLine line;
  for (int i = 0; i < count; ++i) {
    const char* arg = args[i];
    if (arg == nullptr) continue;
    if (arg[0] == '-' || arg[0] == '/') {
      const char* option = arg + 1;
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
