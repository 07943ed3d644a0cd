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

enum class Option { help, english, russian, quiet, passive, fastrun, verify, module, report, sha256, nodowngrade, unknown };

// The program's own options, after '-' or '/' and in any case.
constexpr struct {
  const char* name;
  Option option;
} kOptions[] = {
    {"?", Option::help},         {"h", Option::help},           {"help", Option::help},
    {"en", Option::english},     {"ru", Option::russian},       {"quiet", Option::quiet},
    {"passive", Option::passive}, {"fastrun", Option::fastrun}, {"verify", Option::verify},
    {"module", Option::module},  {"report", Option::report},   {"sha256", Option::sha256},
    {"nodowngrade", Option::nodowngrade},
};

// Option::unknown for an option the program does not know, and for an argument that is no option at all.
Option option_of(const wchar_t* arg) {
  if (!is_option(arg)) return Option::unknown;
  for (const auto& known : kOptions) {
    if (equals_ignoring_ascii_case(arg + 1, known.name)) return known.option;
  }
  return Option::unknown;
}

// The value of the option at index i, the argument after it, which it then takes; nullptr when there is none, it is
// empty, or it is one of the program's own options: "/report /verify" leaves the report's name out, it does not
// name a file "/verify". Any other argument is a value, whatever it looks like: "-" and "/" may begin a file name.
const wchar_t* option_value(int count, wchar_t* const* args, int* i) {
  if (*i + 1 >= count) return nullptr;
  const wchar_t* value = args[*i + 1];
  if (value == nullptr || value[0] == L'\0' || option_of(value) != Option::unknown) return nullptr;
  ++*i;
  return value;
}

// The mode the arguments ask for; the later of /quiet and /passive counts.
RunMode requested_mode(int count, wchar_t* const* args) {
  RunMode mode = RunMode::window;
  for (int i = 0; i < count; ++i) {
    const Option option = option_of(args[i]);
    if (option == Option::quiet) mode = RunMode::quiet;
    if (option == Option::passive) mode = RunMode::passive;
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
  for (int i = 0; i < count; ++i) {
    const wchar_t* arg = args[i];
    if (arg == nullptr) continue;
    if (!is_option(arg)) {
      if (line.file_name == nullptr) line.file_name = arg;
      continue;
    }
    const Option option = option_of(arg);
    if (option == Option::help) {
      line.help = true;
      return line;
    }
    if (option == Option::english) {
      line.language = kLanguageEnglish;
    } else if (option == Option::russian) {
      line.language = kLanguageRussian;
    } else if (option == Option::quiet || option == Option::passive || !unattended) {
      continue;
    } else if (option == Option::fastrun) {
      line.fastrun = true;
    } else if (option == Option::verify) {
      line.verify = true;
    } else if (option == Option::module) {
      // The name as the console's --module takes it.
      const wchar_t* name = option_value(count, args, &i);
      line.module_named = name != nullptr && parse_wide_module_name(name, &line.module);
      if (!line.module_named) line.not_understood = true;
    } else if (option == Option::report) {
      line.report = option_value(count, args, &i);
      if (line.report == nullptr) line.not_understood = true;
    } else if (option == Option::sha256) {
      line.sha256 = option_value(count, args, &i);
      if (line.sha256 == nullptr || !is_sha256_text(line.sha256)) line.not_understood = true;
    } else if (option == Option::nodowngrade) {
      line.no_downgrade = true;
    } else {
      line.not_understood = true;
    }
  }
  return line;
}
