/*
 * Checks the texts made from a firmware descriptor: version, date, checksum, the full line, the
 * first difference between two descriptors, and the name for a dump. Versions hold the minor
 * number in the low byte and the major above it, in binary, while dates hold one decimal digit in
 * each nibble. The tests go from single fields to the texts composed of them. Expected strings are
 * compared exactly, so padding and letter case are part of what is fixed here.
 */
#include "z512/firmware/firmware_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

TEST(FirmwareText, VersionHasATwoDigitMinor) {
  const struct {
    uint32_t version;
    const char* text;
  } cases[] = {
      {0x0105, "1.05"},
      {0x0C03, "12.03"},
      {0x0000, "0.00"},
      {0x6363, "99.99"},
      {0xFFFF, "255.255"},
      // Only the low byte is the minor: a descriptor's 32-bit word keeps its upper bytes in the major.
      {0x123456, "4660.86"},
      {0xFFFFFFFF, "16777215.255"},
  };
  // For 0x0C03 the major is 0x0C = 12 and the minor 3, padded to "03". For 0x123456 the low byte
  // 0x56 gives 86 and the rest, 0x1234, gives 4660.
  for (const auto& c : cases) EXPECT_EQ(fw_version_text(c.version), c.text) << std::hex << c.version;
}

// fw_date_text prints the nibbles as they are, even the A in 2009061A, so it has a text for a
// value that is no date. fw_calendar_date_text gives an empty string for such a value.
TEST(FirmwareText, DateIsItsEightDigitsOrACalendarDate) {
  EXPECT_EQ(fw_date_text(0x20090616), "20090616");
  EXPECT_EQ(fw_date_text(0), "00000000");
  EXPECT_EQ(fw_date_text(0x2009061A), "2009061A");
  const struct {
    uint32_t bcd;
    const char* calendar;  // empty: not a date
  } cases[] = {
      {0x20090616, "2009-06-16"}, {0x20000229, "2000-02-29"}, {0x19991231, "1999-12-31"}, {0x20090229, ""},
      {0x19000229, ""},           {0x20091301, ""},           {0x20090600, ""},           {0x2009061A, ""},
      {0x00000000, ""},           {0xFFFFFFFF, ""},           {0x20090431, ""},
  };
  // The leap year rule counts in full: 2000 is divisible by 400 and has a 29 February, 1900 is
  // divisible by 100 only and has none. Month 13, day 0 and 31 April are refused too.
  for (const auto& c : cases) EXPECT_EQ(fw_calendar_date_text(c.bcd), c.calendar) << std::hex << c.bcd;
}

TEST(FirmwareText, DescriptorLineWithAndWithoutMode) {
  const FirmwareInfo firmware = {0x0105, 0x20090616, 20000, 0x90EA44BB, 1};
  EXPECT_EQ(fw_version_and_date_text(firmware), "1.05 (20090616)");
  EXPECT_EQ(fw_crc32_text(0x90EA44BB), "90EA44BB");
  EXPECT_EQ(fw_crc32_text(0x0000ABCD), "0000ABCD");
  EXPECT_EQ(fw_descriptor_text(firmware, false), "1.05 (20090616), size 20000, crc32 = 90EA44BB");
  EXPECT_EQ(fw_descriptor_text(firmware, true), "1.05 (20090616), size 20000, crc32 = 90EA44BB, mode = 00000001");
  // With all bits set, the size shows as an unsigned decimal number while date and mode show as
  // eight hex digits.
  EXPECT_EQ(fw_descriptor_text({0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0, 0xFFFFFFFF}, true),
            "16777215.255 (FFFFFFFF), size 4294967295, crc32 = 00000000, mode = FFFFFFFF");
}

// The first field that differs, in the descriptor's order, each value as the text output shows it; the date and the
// mode only where asked for.
TEST(FirmwareText, DescriptorDifferenceNamesTheFirstFieldThatDiffers) {
  const FirmwareInfo written = {0x0106, 0x20091201, 24576, 0x9F2A22E6, 1};
  struct Case {
    FirmwareInfo held;
    bool compare_date;
    bool compare_mode;
    const char* field;  // nullptr: no difference
    const char* held_text;
    const char* expected_text;
  };
  // The second row differs in all five fields and still names just the version. The fourth row's
  // date differs as well, but with the date left out of the comparison the size comes first. The
  // mode is decimal here, 4294967295 for 0xFFFFFFFF, unlike the hex digits of the descriptor line.
  const Case cases[] = {
      {written, true, true, nullptr, "", ""},
      {{0x0105, 0x20090616, 20000, 0x90EA44BB, 0}, true, true, "version", "1.05", "1.06"},
      {{0x0106, 0x20090616, 20000, 0x90EA44BB, 0}, true, true, "date", "20090616", "20091201"},
      {{0x0106, 0x20090616, 20000, 0x90EA44BB, 0}, false, true, "size", "20000", "24576"},
      {{0x0106, 0x20091201, 24576, 0x0000ABCD, 0}, true, true, "crc32 =", "0000ABCD", "9F2A22E6"},
      {{0x0106, 0x20091201, 24576, 0x9F2A22E6, 0}, true, true, "mode", "0", "1"},
      {{0x0106, 0x20091201, 24576, 0x9F2A22E6, 0xFFFFFFFF}, true, true, "mode", "4294967295", "1"},
      {{0x0106, 0x20090616, 24576, 0x9F2A22E6, 0}, false, false, nullptr, "", ""},
  };
  for (const Case& c : cases) {
    DescriptorDifference difference;
    EXPECT_EQ(fw_descriptor_difference(c.held, written, c.compare_date, c.compare_mode, &difference),
              c.field != nullptr)
        << c.held_text;
    // The texts are looked at only when a difference was reported.
    if (c.field == nullptr) continue;
    EXPECT_STREQ(difference.field, c.field);
    EXPECT_EQ(difference.held, c.held_text);
    EXPECT_EQ(difference.expected, c.expected_text);
  }
}

TEST(FirmwareText, NameTagIsVersionDigitsAndDate) {
  // The major has no padding and the minor two digits, so 0x0105 gives "105", 0x0C03 gives "1203"
  // and 0 gives "000".
  EXPECT_EQ(fw_name_tag({0x0105, 0x20090616, 0, 0, 0}), "105_20090616");
  EXPECT_EQ(fw_name_tag({0x0C03, 0x20240101, 0, 0, 0}), "1203_20240101");
  EXPECT_EQ(fw_name_tag({0, 0, 0, 0, 0}), "000_00000000");
}

FirmwareInfo dated(uint32_t version, uint32_t date) {
  return FirmwareInfo{version, date, 0, 0, 0};
}

TEST(DumpName, FollowsDeviceVersionAndDate) {
  EXPECT_EQ(fw_dump_name("Z512", dated(0x0105, 0x20090616)), "Z512_105_20090616.bin");
  EXPECT_EQ(fw_dump_name("Z512", dated(0x0C03, 0x20240101)), "Z512_1203_20240101.bin");
  EXPECT_EQ(fw_dump_name("", dated(0, 0)), "_000_00000000.bin");
}

// Each unsafe character becomes one underscore, so the length stays the same: in "..\x:*" the
// backslash, colon and star give three, and a fourth joins the version. Points stay. Control
// characters and 0x7F count as unsafe.
TEST(DumpName, ReplacesEveryCharacterUnsafeInAWindowsFileName) {
  EXPECT_EQ(fw_dump_name("..\\x:*", dated(0x0105, 0x20090616)), ".._x___105_20090616.bin");
  EXPECT_EQ(fw_dump_name("a/b?\"<>", dated(0x0105, 0x20090616)), "a_b_____105_20090616.bin");
  EXPECT_EQ(fw_dump_name("|\t\x1f\x7f"
                         "ok",
                         dated(0x0105, 0x20090616)),
            "____ok_105_20090616.bin");
  // Bytes above 127 are no danger to a name: they stay, as the module sent them.
  EXPECT_EQ(fw_dump_name("Z\xC3\xA9", dated(0x0105, 0x20090616)), "Z\xC3\xA9_105_20090616.bin");
}

}  // namespace
