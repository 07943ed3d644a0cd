// What the window says about firmware and modules: the descriptor lines in both languages, versions, and the
// device name and dump name in wide text.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "ui_texts.h"
#include "window_text.h"
#include "z512/firmware/firmware_text.h"

namespace {

struct DescriptorCase {
  const char* what;
  LANGID language;
  FirmwareInfo info;
  bool with_fastrun;
  const wchar_t* lines;
};

class DescriptorLines : public testing::TestWithParam<DescriptorCase> {};

// Forcing the language has to come before load_ui_texts, which copies the strings of whichever
// language is forced at that moment. A null FastRun text leaves that part out of the second line.
// The final zero clears the forced language for the tests that follow.
TEST_P(DescriptorLines, ShowVersionDateSizeCrcAndFastRun) {
  const DescriptorCase& c = GetParam();
  ui_force_language(c.language);
  SetThreadLocale(MAKELCID(c.language, SORT_DEFAULT));
  load_ui_texts(GetModuleHandleW(nullptr));
  EXPECT_EQ(ui_descriptor_lines(c.info, L"???", c.with_fastrun ? ui_text(T_ON) : nullptr), c.lines);
  ui_force_language(0);
}

// The FastRun word comes from the argument and not from the mode field: the russian case has mode
// 0 and still expects the ON word. The last case has month 13 in its date, 0x20091301, so
// formatting the date fails and the fallback text takes its place. The escaped question marks
// there keep a compiler from reading a trigraph.
INSTANTIATE_TEST_SUITE_P(
    BothLanguages, DescriptorLines,
    testing::Values(DescriptorCase{"english",
                                   kLanguageEnglish,
                                   {0x0105, 0x20090616, 20000, 0x90EA44BB, 1},
                                   true,
                                   L"  Version 1.05 (6/16/2009), 20000 bytes.\r\n  CRC32 = 90EA44BB, FastRun ON\r\n"},
                    DescriptorCase{
                        "russian",
                        kLanguageRussian,
                        {0x0C03, 0x20091201, 24576, 0x0000ABCD, 0},
                        true,
                        L"  Версия 12.03 (01.12.2009), 24576 байт.\r\n  CRC32 = 0000ABCD, быстрый запуск ВКЛ\r\n"},
                    DescriptorCase{"no_date_no_fastrun",
                                   kLanguageEnglish,
                                   {0x0105, 0x20091301, 144, 0xFFFFFFFF, 0},
                                   false,
                                   L"  Version 1.05 (?\?\?), 144 bytes.\r\n  CRC32 = FFFFFFFF\r\n"}),
    [](const testing::TestParamInfo<DescriptorCase>& param) { return std::string(param.param.what); });

TEST(WindowText, VersionsAndNamesAreTheLibrariesTextsInUtf16) {
  EXPECT_EQ(ui_version_text(0x0105), L"1.05");
  // Everything above the low byte prints as one decimal number and the low byte with at least two
  // digits: 0xFFFFFF is 16777215 and 0xFF is 255.
  EXPECT_EQ(ui_version_text(0xFFFFFFFF), L"16777215.255");
  BootromInfo bootrom{0x0100, 1024, 262144, {'Z', '5', '1', '2', '\0', '\0', '\0', '\0'}};
  EXPECT_EQ(ui_device_name(bootrom), L"Z512");
  EXPECT_EQ(ui_wide(fw_dump_name("Z512", FirmwareInfo{0x0105, 0x20090616, 0, 0, 0})), L"Z512_105_20090616.bin");
  // Never through the ANSI code page: UTF-8 is read as UTF-8, and a stray byte shows as U+FFFD.
  EXPECT_EQ(ui_wide("Z\xC3\xA9"), L"Z\u00E9");
  EXPECT_EQ(ui_wide("Z\xE9"), L"Z\uFFFD");
}

}  // namespace
