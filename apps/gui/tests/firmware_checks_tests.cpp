// What the window says and checks about the firmware it is about to program: Update's added confirmation line in
// both languages, and the unattended options that pin the file's digest and refuse a downgrade.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "command_line.h"
#include "firmware_checks.h"
#include "ui_texts.h"

namespace {

HINSTANCE program_instance() {
  return GetModuleHandleW(nullptr);
}

FirmwareInfo firmware(uint32_t version, uint32_t date, uint32_t size = 20000) {
  FirmwareInfo info{};
  info.version = version;
  info.date = date;
  info.size = size;
  info.crc32 = 0x12345678;
  return info;
}

struct HoldsCase {
  LANGID language;
  FirmwareInfo module;
  const wchar_t* line;  // empty: the confirmation reads as before
};

class ConfirmationLine : public testing::TestWithParam<HoldsCase> {};

// Against the image 1.06 of 1 December 2009: a newer module is named with its version and short date, the very
// version and date said, anything else (older, the same version of another date, no firmware) adds nothing.
TEST_P(ConfirmationLine, SaysWhatTheModuleHoldsAgainstTheImage) {
  const HoldsCase& c = GetParam();
  ui_force_language(c.language);
  load_ui_texts(program_instance());
  EXPECT_EQ(ui_module_holds_line(c.module, firmware(0x0106, 0x20091201, 24576)), c.line);
  ui_force_language(0);
}

INSTANTIATE_TEST_SUITE_P(BothLanguages, ConfirmationLine,
                         testing::Values(HoldsCase{kLanguageEnglish, firmware(0x0107, 0x20100301),
                                                   L"The module holds a newer firmware:\r\n  1.07 (3/1/2010)."},
                                         HoldsCase{kLanguageRussian, firmware(0x0107, 0x20100301),
                                                   L"В устройстве более новая прошивка:\r\n  1.07 (01.03.2010)."},
                                         HoldsCase{kLanguageEnglish, firmware(0x0110, 0),
                                                   L"The module holds a newer firmware:\r\n  1.16."},
                                         HoldsCase{kLanguageEnglish, firmware(0x0106, 0x20091201),
                                                   L"The module already holds this version."},
                                         HoldsCase{kLanguageRussian, firmware(0x0106, 0x20091201),
                                                   L"Эта версия прошивки уже есть в устройстве."},
                                         HoldsCase{kLanguageEnglish, firmware(0x0106, 0x20091202), L""},
                                         HoldsCase{kLanguageEnglish, firmware(0x0105, 0x20100301), L""},
                                         HoldsCase{kLanguageEnglish, firmware(0x0107, 0x20100301, 0), L""}));

// /nodowngrade's sentence for the report and the status line, in the window's language.
TEST(ConfirmationLine, NotUpdatedSentence) {
  ui_force_language(kLanguageEnglish);
  load_ui_texts(program_instance());
  EXPECT_EQ(ui_not_updated_text(firmware(0x0107, 0x20100301)),
            L"Firmware not updated. The module holds a newer firmware: 1.07 (3/1/2010).");
  ui_force_language(kLanguageRussian);
  load_ui_texts(program_instance());
  EXPECT_EQ(ui_not_updated_text(firmware(0x0107, 0x20100301)),
            L"Прошивка не обновлена. В устройстве более новая прошивка: 1.07 (01.03.2010).");
  ui_force_language(0);
  EXPECT_EQ(ui_sha256_line(std::string(64, 'a')), L"SHA-256: " + std::wstring(64, L'a'));
}

struct PinCase {
  std::vector<const wchar_t*> args;
  bool not_understood;
  const wchar_t* sha256;  // nullptr: none taken
  bool no_downgrade;
  const wchar_t* file_name;
};

class PinOptions : public testing::TestWithParam<PinCase> {};

TEST_P(PinOptions, TakenOnlyUnattendedAndOnlyWithSixtyFourDigits) {
  const PinCase& c = GetParam();
  std::vector<wchar_t*> args;
  for (const wchar_t* arg : c.args) args.push_back(const_cast<wchar_t*>(arg));
  const CommandLine line = parse_command_line(static_cast<int>(args.size()), args.data());
  EXPECT_EQ(line.not_understood, c.not_understood);
  if (c.not_understood) return;
  EXPECT_EQ(line.no_downgrade, c.no_downgrade);
  if (c.sha256 == nullptr) {
    EXPECT_EQ(line.sha256, nullptr);
  } else {
    ASSERT_NE(line.sha256, nullptr);
    EXPECT_STREQ(line.sha256, c.sha256);
  }
  ASSERT_NE(line.file_name, nullptr);
  EXPECT_STREQ(line.file_name, c.file_name);
}

const wchar_t kDigest[] = L"8ed171d804aef11403883b775aff9346674be0177750763eb19edd7fc1bc1671";
const wchar_t kUpper[] = L"8ED171D804AEF11403883B775AFF9346674BE0177750763EB19EDD7FC1BC1671";
const wchar_t kShort[] = L"8ed171d804aef11403883b775aff9346674be0177750763eb19edd7fc1bc167";
const wchar_t kNotHex[] = L"8ed171d804aef11403883b775aff9346674be0177750763eb19edd7fc1bc167g";

INSTANTIATE_TEST_SUITE_P(
    Arguments, PinOptions,
    testing::Values(PinCase{{L"/quiet", L"/sha256", kDigest, L"a.bin"}, false, kDigest, false, L"a.bin"},
                    PinCase{
                        {L"/PASSIVE", L"-SHA256", kUpper, L"/NoDowngrade", L"a.bin"}, false, kUpper, true, L"a.bin"},
                    PinCase{{L"/quiet", L"/nodowngrade", L"a.bin"}, false, nullptr, true, L"a.bin"},
                    // The window ignores both, as any option it does not know.
                    PinCase{{L"/sha256", L"/nodowngrade", L"a.bin"}, false, nullptr, false, L"a.bin"},
                    PinCase{{L"/quiet", L"/sha256", kShort, L"a.bin"}, true, nullptr, false, nullptr},
                    PinCase{{L"/quiet", L"/sha256", kNotHex, L"a.bin"}, true, nullptr, false, nullptr},
                    PinCase{{L"/quiet", L"a.bin", L"/sha256"}, true, nullptr, false, nullptr}));

}  // namespace
