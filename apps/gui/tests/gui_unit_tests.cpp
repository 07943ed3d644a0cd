// The windowed program's pieces that need no user: code mappings, texts by language, date texts, the
// formatted printing into controls, and the command line.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "command_line.h"
#include "dialog_state.h"
#include "resource_ids.h"
#include "ui_ops.h"
#include "ui_texts.h"
#include "unattended.h"

namespace {

HINSTANCE self() { return GetModuleHandleW(nullptr); }

std::wstring control_text(HWND window, int id) {
  const int length = GetWindowTextLengthW(GetDlgItem(window, id));
  std::wstring text(static_cast<size_t>(length) + 1, L'\0');
  GetDlgItemTextW(window, id, text.data(), length + 1);
  text.resize(static_cast<size_t>(length));
  return text;
}

std::wstring dialog_caption(const DLGTEMPLATE* dialog_template) {
  // An extended template: fixed head of 26 bytes, then the menu and class (here both empty), then the title.
  const auto* words = reinterpret_cast<const WORD*>(dialog_template);
  EXPECT_EQ(words[1], 0xFFFF) << "not an extended template";
  const auto* title = reinterpret_cast<const wchar_t*>(reinterpret_cast<const BYTE*>(dialog_template) + 26 + 4);
  return title;
}

}  // namespace

struct CodeCase {
  int32_t code;
  int device_text;
  int file_text;
};

class CodeMapping : public testing::TestWithParam<CodeCase> {};

TEST_P(CodeMapping, GivesTheTextIdOfEachTable) {
  EXPECT_EQ(device_error_text_id(GetParam().code), GetParam().device_text);
  EXPECT_EQ(file_error_text_id(GetParam().code), GetParam().file_text);
}

INSTANTIATE_TEST_SUITE_P(EveryCode, CodeMapping,
                         testing::Values(CodeCase{0, 10017, 10017}, CodeCase{1, 10018, 10025},
                                         CodeCase{2, 10019, 10030}, CodeCase{3, 10021, 10020},
                                         CodeCase{4, 10022, 10028}, CodeCase{5, 10024, 10029},
                                         CodeCase{6, 10025, 10023}, CodeCase{7, 10025, 10031},
                                         CodeCase{8, 10026, 10034}, CodeCase{9, 10027, 10034},
                                         CodeCase{10, 10030, 10034}, CodeCase{11, 10031, 10034},
                                         CodeCase{12, 10032, 10034}, CodeCase{13, 10033, 10034},
                                         CodeCase{14, 10064, 10034}, CodeCase{15, 10034, 10034},
                                         CodeCase{-1, 10034, 10034},
                                         CodeCase{INT32_MIN, 10034, 10034}));

struct LanguageCase {
  LANGID forced;
  LANGID thread_locale;  // what the platform would choose by
  const wchar_t* error_text;
  const wchar_t* prompt;
  const wchar_t* update_complete;
  const wchar_t* caption;
  const wchar_t* in_use;  // why Connect is refused while another program talks to the module
};

class TextsByLanguage : public testing::TestWithParam<LanguageCase> {};

// The forced language decides, whatever the thread's locale says.
TEST_P(TextsByLanguage, ForcedLanguageGivesItsTextsAndTemplate) {
  const LanguageCase& c = GetParam();
  ui_force_language(c.forced);
  SetThreadLocale(MAKELCID(c.thread_locale, SORT_DEFAULT));
  load_ui_texts(self());
  EXPECT_STREQ(ui_text(T_ERROR), c.error_text);
  EXPECT_STREQ(ui_text(T_PROMPT_CONNECT), c.prompt);
  EXPECT_STREQ(ui_text(T_UPDATE_COMPLETE), c.update_complete);
  EXPECT_STREQ(ui_text(T_DEVICE_IN_USE), c.in_use);
  EXPECT_STREQ(ui_text(10041), L"???");
  for (int id = TEXT_FIRST; id <= TEXT_LAST; ++id) {
    if (id != 10041 && (id <= T_SHUTDOWN_BLOCKED || (id >= T_SLOT && id <= T_FLASH_PARTLY_WRITTEN) ||
                        id >= T_VERIFYING_FLASH)) {
      EXPECT_STRNE(ui_text(id), L"???") << id;
    }
  }
  const DLGTEMPLATE* dialog_template = find_dialog_template(self(), IDD_MAIN, c.forced);
  ASSERT_NE(dialog_template, nullptr);
  EXPECT_EQ(dialog_caption(dialog_template), c.caption);
  EXPECT_NE(find_dialog_template(self(), IDD_CHOOSE_MODULE, c.forced), nullptr);
  ui_force_language(0);
}

INSTANTIATE_TEST_SUITE_P(
    BothLanguages, TextsByLanguage,
    testing::Values(LanguageCase{kLanguageEnglish, kLanguageRussian, L"Error",
                                 L"Connect Z51-512-R to USB and click \"Connect\".", L"Firmware update complete.",
                                 L"Z51-512-R Firmware Update Utility v1.00",
                                 L"The module is in use by another program"},
                    LanguageCase{kLanguageRussian, kLanguageEnglish, L"Ошибка",
                                 L"Подключите устройство Z51-512-R к USB и нажмите \"Подключиться\".",
                                 L"Программирование устройства завершено.", L"Утилита обновления ПО Z51-512-R v1.00",
                                 L"Устройство занято другой программой"}));

TEST(TextsByLanguage, UnknownIdsAndLanguagesGiveNoText) {
  wchar_t buffer[16];
  EXPECT_EQ(load_string_in_language(self(), 10041, kLanguageEnglish, buffer, 16), 0);
  EXPECT_EQ(load_string_in_language(self(), 10001, 1031, buffer, 16), 0);  // German: not in the program
  EXPECT_EQ(find_dialog_template(self(), IDD_MAIN, 1031), nullptr);
  EXPECT_STREQ(ui_text(9999), L"???");
  EXPECT_STREQ(ui_text(TEXT_LAST + 1), L"???");
}

TEST(TextsByLanguage, LongTextIsCutToTheBuffer) {
  wchar_t buffer[6];
  EXPECT_EQ(load_string_in_language(self(), 10036, kLanguageEnglish, buffer, 6), 5);
  EXPECT_STREQ(buffer, L"Multi");
}

struct DateCase {
  LANGID locale;
  uint32_t date;
  const wchar_t* text;  // nullptr: no text
};

class DateText : public testing::TestWithParam<DateCase> {};

TEST_P(DateText, FollowsTheThreadLocale) {
  SetThreadLocale(MAKELCID(GetParam().locale, SORT_DEFAULT));
  wchar_t* text = ui_format_date(GetParam().date);
  if (GetParam().text == nullptr) {
    EXPECT_EQ(text, nullptr);
  } else {
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, GetParam().text);
  }
  std::free(text);
}

INSTANTIATE_TEST_SUITE_P(Dates, DateText,
                         testing::Values(DateCase{kLanguageEnglish, 0x20090616, L"6/16/2009"},
                                         DateCase{kLanguageRussian, 0x20090616, L"16.06.2009"},
                                         DateCase{kLanguageEnglish, 0x20091231, L"12/31/2009"},
                                         DateCase{kLanguageEnglish, 0x20000000, nullptr},
                                         DateCase{kLanguageEnglish, 0, nullptr},
                                         DateCase{kLanguageEnglish, 0x20091301, nullptr},
                                         DateCase{kLanguageRussian, 0x20090230, nullptr}));

// ui_print over a real edit control in a window of its own.
class PrintInto : public testing::Test {
 protected:
  void SetUp() override {
    window_ = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 100, 100, nullptr, nullptr, self(), nullptr);
    ASSERT_NE(window_, nullptr);
    edit_ = CreateWindowExW(0, L"EDIT", L"", WS_CHILD | ES_MULTILINE, 0, 0, 90, 90, window_,
                            reinterpret_cast<HMENU>(IDC_INFO), self(), nullptr);
    ASSERT_NE(edit_, nullptr);
  }
  void TearDown() override { DestroyWindow(window_); }
  std::wstring text() const { return control_text(window_, IDC_INFO); }
  HWND window_ = nullptr;
  HWND edit_ = nullptr;
};

TEST_F(PrintInto, ReplaceSetsTheFormattedText) {
  SetWindowTextW(edit_, L"old");
  ui_print(PRINT_REPLACE, kMaxFormatted, window_, IDC_INFO, L"%s %u.%02u %08lX %lu", L"Version", 1u, 5u,
           0x90EA44BBul, 20000ul);
  EXPECT_EQ(text(), L"Version 1.05 90EA44BB 20000");
}

TEST_F(PrintInto, AppendLineAddsALineBreakOnlyAfterText) {
  ui_print(PRINT_APPEND_LINE, kMaxFormatted, window_, IDC_INFO, L"%s", L"first\r\n");
  EXPECT_EQ(text(), L"first\r\n");
  ui_print(PRINT_APPEND_LINE, kMaxFormatted, window_, IDC_INFO, L"%s", L"second");
  EXPECT_EQ(text(), L"first\r\n\r\nsecond");  // a block that ends with a line break is followed by an empty line
}

TEST_F(PrintInto, CutsAtTheMaximumAndTerminates) {
  SetWindowTextW(edit_, L"ab");
  ui_print(PRINT_APPEND_LINE, 4, window_, IDC_INFO, L"%s", L"0123456789");
  EXPECT_EQ(text(), L"ab\r\n0123");
  ui_print(PRINT_REPLACE, 3, window_, IDC_INFO, L"%d", 123456);
  EXPECT_EQ(text(), L"123");
}

struct CommandLineCase {
  std::vector<const wchar_t*> args;
  bool help;
  LANGID language;
  const wchar_t* file_name;
};

class CommandLineReading : public testing::TestWithParam<CommandLineCase> {};

TEST_P(CommandLineReading, OptionsAndFileName) {
  std::vector<wchar_t*> args;
  for (const wchar_t* arg : GetParam().args) args.push_back(const_cast<wchar_t*>(arg));
  const CommandLine line = parse_command_line(static_cast<int>(args.size()), args.data());
  EXPECT_EQ(line.help, GetParam().help);
  if (GetParam().help) return;  // nothing else is read
  EXPECT_EQ(line.language, GetParam().language);
  if (GetParam().file_name == nullptr) {
    EXPECT_EQ(line.file_name, nullptr);
  } else {
    ASSERT_NE(line.file_name, nullptr);
    EXPECT_STREQ(line.file_name, GetParam().file_name);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, CommandLineReading,
    testing::Values(CommandLineCase{{}, false, 0, nullptr}, CommandLineCase{{L"/?"}, true, 0, nullptr},
                    CommandLineCase{{L"a.bin", L"/ru", L"-?"}, true, 0, nullptr},
                    CommandLineCase{{L"/HELP"}, true, 0, nullptr}, CommandLineCase{{L"-h"}, true, 0, nullptr},
                    CommandLineCase{{L"--help"}, false, 0, nullptr}, CommandLineCase{{L"/x", L"/"}, false, 0, nullptr},
                    CommandLineCase{{L"/EN"}, false, kLanguageEnglish, nullptr},
                    CommandLineCase{{L"-Ru"}, false, kLanguageRussian, nullptr},
                    CommandLineCase{{L"/en", L"/ru"}, false, kLanguageRussian, nullptr},
                    CommandLineCase{{L"/ru", L"/en"}, false, kLanguageEnglish, nullptr},
                    CommandLineCase{{L"/rus", L"first.bin", L"second.bin"}, false, 0, L"first.bin"},
                    CommandLineCase{{L"-", L"x.bin", L"/en"}, false, kLanguageEnglish, L"x.bin"},
                    // A name beyond ASCII is kept as typed; an option spelt with a Cyrillic look-alike is none.
                    CommandLineCase{{L"fw\u03C3.bin", L"/\u0435n"}, false, 0, L"fw\u03C3.bin"}));

// The options of an update with nobody at the screen: what each run mode reads, and what it does not understand.
struct UnattendedCase {
  std::vector<const wchar_t*> args;
  RunMode mode;
  bool not_understood;
  bool fastrun, verify, module_named;
  ModuleId module;
  const wchar_t* file_name;
};

class UnattendedOptions : public testing::TestWithParam<UnattendedCase> {};

TEST_P(UnattendedOptions, ModeOptionsAndWhatIsNotUnderstood) {
  const UnattendedCase& c = GetParam();
  std::vector<wchar_t*> args;
  for (const wchar_t* arg : c.args) args.push_back(const_cast<wchar_t*>(arg));
  const CommandLine line = parse_command_line(static_cast<int>(args.size()), args.data());
  EXPECT_FALSE(line.help);
  EXPECT_EQ(line.mode, c.mode);
  EXPECT_EQ(line.not_understood, c.not_understood);
  if (c.not_understood) return;
  EXPECT_EQ(line.fastrun, c.fastrun);
  EXPECT_EQ(line.verify, c.verify);
  EXPECT_EQ(line.module_named, c.module_named);
  if (c.module_named) {
    EXPECT_EQ(line.module.driver, c.module.driver);
    EXPECT_EQ(line.module.slot, c.module.slot);
  }
  if (c.file_name == nullptr) {
    EXPECT_EQ(line.file_name, nullptr);
  } else {
    ASSERT_NE(line.file_name, nullptr);
    EXPECT_STREQ(line.file_name, c.file_name);
  }
}

constexpr ModuleId kNoModule{DRIVER_UNIVERSAL, 0};
constexpr RunMode kWindow = RunMode::window, kQuiet = RunMode::quiet, kPassive = RunMode::passive;

INSTANTIATE_TEST_SUITE_P(
    Arguments, UnattendedOptions,
    testing::Values(
        // The window keeps ignoring what it does not know, the new options included.
        UnattendedCase{{L"/x", L"/fastrun", L"/verify", L"/module", L"vexousbu:3", L"a.bin"}, kWindow, false, false,
                       false, false, kNoModule, L"vexousbu:3"},
        UnattendedCase{{L"/QUIET", L"a.bin"}, kQuiet, false, false, false, false, kNoModule, L"a.bin"},
        UnattendedCase{{L"-Passive"}, kPassive, false, false, false, false, kNoModule, nullptr},
        // Options in any case and after either sign; the module name as the console takes it.
        UnattendedCase{{L"-FastRun", L"/VERIFY", L"/quiet", L"-MODULE", L"vexousb:127", L"b.bin"}, kQuiet, false, true,
                       true, true, ModuleId{DRIVER_LEGACY, 127}, L"b.bin"},
        UnattendedCase{{L"/module", L"vexousbu:0", L"/passive", L"/ru"}, kPassive, false, false, false, true,
                       ModuleId{DRIVER_UNIVERSAL, 0}, nullptr},
        // The later mode counts, as the later language does.
        UnattendedCase{{L"/passive", L"/quiet"}, kQuiet, false, false, false, false, kNoModule, nullptr},
        // Not understood: an unknown option, a module without a name or with a bad one.
        UnattendedCase{{L"/quiet", L"/x"}, kQuiet, true, false, false, false, kNoModule, nullptr},
        UnattendedCase{{L"/quiet", L"--verify"}, kQuiet, true, false, false, false, kNoModule, nullptr},
        UnattendedCase{{L"/passive", L"/module"}, kPassive, true, false, false, false, kNoModule, nullptr},
        UnattendedCase{{L"/quiet", L"/module", L"vexousbu:128"}, kQuiet, true, false, false, false, kNoModule, nullptr},
        UnattendedCase{{L"/quiet", L"/module", L"VEXOUSBU:3"}, kQuiet, true, false, false, false, kNoModule, nullptr},
        UnattendedCase{{L"/quiet", L"/module", L"vexousbu:\u0663"}, kQuiet, true, false, false, false, kNoModule,
                       nullptr},
        // One of the program's own options where the module's name should be: the name was left out.
        UnattendedCase{{L"/quiet", L"/module", L"/VERIFY", L"a.bin"}, kQuiet, true, false, false, false, kNoModule,
                       nullptr},
        UnattendedCase{{L"/module", L"-quiet", L"vexousbu:3"}, kQuiet, true, false, false, false, kNoModule,
                       nullptr}));

// /report FILE: read only by an unattended run, which takes the next argument as the file's name whatever it looks
// like, unless it is one of the program's own options; the window ignores it as any option it does not know.
struct ReportOptionCase {
  std::vector<const wchar_t*> args;
  bool not_understood;
  const wchar_t* report;
  const wchar_t* file_name;
};

class ReportOption : public testing::TestWithParam<ReportOptionCase> {};

TEST_P(ReportOption, TakesTheNextArgumentOnlyWhenUnattended) {
  const ReportOptionCase& c = GetParam();
  std::vector<wchar_t*> args;
  for (const wchar_t* arg : c.args) args.push_back(const_cast<wchar_t*>(arg));
  const CommandLine line = parse_command_line(static_cast<int>(args.size()), args.data());
  EXPECT_EQ(line.not_understood, c.not_understood);
  if (c.not_understood) return;
  for (const auto& [got, expected] : {std::pair{line.report, c.report}, std::pair{line.file_name, c.file_name}}) {
    if (expected == nullptr) {
      EXPECT_EQ(got, nullptr);
    } else {
      ASSERT_NE(got, nullptr);
      EXPECT_STREQ(got, expected);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, ReportOption,
    testing::Values(ReportOptionCase{{L"/report", L"r.jsonl", L"a.bin"}, false, nullptr, L"r.jsonl"},
                    ReportOptionCase{{L"/quiet", L"/report", L"r.jsonl", L"a.bin"}, false, L"r.jsonl", L"a.bin"},
                    ReportOptionCase{{L"-REPORT", L"-r.jsonl", L"/passive"}, false, L"-r.jsonl", nullptr},
                    ReportOptionCase{{L"/quiet", L"/report", L"/r.jsonl"}, false, L"/r.jsonl", nullptr},
                    // One of the program's own options is never the report's name: the name was left out.
                    ReportOptionCase{{L"/quiet", L"/report", L"/verify", L"a.bin"}, true, nullptr, nullptr},
                    ReportOptionCase{{L"/quiet", L"/report", L"/Quiet", L"a.bin"}, true, nullptr, nullptr},
                    ReportOptionCase{{L"/passive", L"/report", L"-module", L"vexousbu:3"}, true, nullptr, nullptr},
                    ReportOptionCase{{L"/quiet", L"a.bin", L"/report"}, true, nullptr, nullptr},
                    ReportOptionCase{{L"/quiet", L"/report", L""}, true, nullptr, nullptr}));

// The report's name goes to the system as the UTF-16 it came as: a lone surrogate, which UTF-8 cannot carry, is
// refused rather than turned into another name.
TEST(ReportName, KeepsEveryCharacterOrRefusesTheName) {
  std::string name;
  ASSERT_TRUE(ui_report_name(L"\u043E\u0442\u0447\u0451\u0442 \U0001F600.jsonl", &name));
  EXPECT_EQ(name, "\xD0\xBE\xD1\x82\xD1\x87\xD1\x91\xD1\x82 \xF0\x9F\x98\x80.jsonl");
  EXPECT_FALSE(ui_report_name(L"r\xD800.jsonl", &name));
  EXPECT_FALSE(ui_report_name(L"", &name));
}
