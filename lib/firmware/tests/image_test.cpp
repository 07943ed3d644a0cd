/*
 * Checks fw_parse_image, which decides whether bytes are a firmware image and fills a descriptor
 * from them, along with the conversions between decimal and BCD and the date of a file. Whether
 * the image is valid and what its version block says are separate matters: a bad block gives zeros
 * but no failure. The parameterised tests start from a descriptor and a status filled with wrong
 * values, so a field left unwritten on success, or written on failure, is noticed.
 */
#include "z512/firmware/image.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "z512/firmware/crc32.h"
#include "z512/testing/case_name.h"
#include "z512/testing/files.h"

namespace {

// Each field has its own nonzero pattern, so one that is overwritten or swapped with another does
// not compare equal.
constexpr FirmwareInfo kUntouched = {0xAAAAAAAA, 0xBBBBBBBB, 0xCCCCCCCC, 0xDDDDDDDD, 0xEEEEEEEE};

bool same(const FirmwareInfo& a, const FirmwareInfo& b) {
  return a.version == b.version && a.date == b.date && a.size == b.size && a.crc32 == b.crc32 && a.mode == b.mode;
}

// The tag is at 128, the four version digits at 132 and the eight date digits at 136, so the block
// ends at 144. The copies take no terminating zero; each string must have at least the length
// copied.
Bytes image_with_block(const char* tag, const char* version, const char* date) {
  Bytes image = make_image(160);
  std::memcpy(&image[128], tag, 4);
  std::memcpy(&image[132], version, 4);
  std::memcpy(&image[136], date, 8);
  return image;
}

struct VersionBlockCase {
  const char* name;
  const char* tag;
  const char* version;
  const char* date;
  uint32_t expected_version;
  uint32_t expected_date;
  friend void PrintTo(const VersionBlockCase& c, std::ostream* os) { *os << c.name; }
};

class VersionBlock : public testing::TestWithParam<VersionBlockCase> {};

TEST_P(VersionBlock, GivesVersionAndDate) {
  const auto& c = GetParam();
  const Bytes image = image_with_block(c.tag, c.version, c.date);
  FirmwareInfo info = kUntouched;
  // Starts as an error, so FILE_OK below proves that the status was written.
  FileError status = FILE_CRC_ERROR;
  ASSERT_TRUE(fw_parse_image(image.data(), static_cast<uint32_t>(image.size()), &info, &status));
  EXPECT_EQ(status, FILE_OK);
  EXPECT_EQ(info.version, c.expected_version);
  EXPECT_EQ(info.date, c.expected_date);
  EXPECT_EQ(info.size, 160u);
  // The checksum covers the whole image, version block included, starting from 0.
  EXPECT_EQ(info.crc32, crc32_update(0, image.data(), 160));
  EXPECT_EQ(info.mode, 0u);
}

// Version and date are judged apart, so one can be zero while the other stands. The slash comes
// just before '0' and the colon just after '9' in ASCII, which tests both ends of the digit range.
// "9999" becomes 99 and 99 in binary, 0x6363, while the date keeps its digits as nibbles, even for
// month 13.
INSTANTIATE_TEST_SUITE_P(
    Image, VersionBlock,
    testing::Values(VersionBlockCase{"Valid", "VER.", "0105", "20090616", 0x0105, 0x20090616},
                    VersionBlockCase{"HighestDigits", "VER.", "9999", "99999999", 0x6363, 0x99999999},
                    VersionBlockCase{"BadVersionKeepsDate", "VER.", "1A05", "20090616", 0, 0x20090616},
                    VersionBlockCase{"BadMinorDigit", "VER.", "01/5", "20090616", 0, 0x20090616},
                    VersionBlockCase{"BadLastDateDigitKeepsVersion", "VER.", "0105", "2009061x", 0x0105, 0},
                    VersionBlockCase{"ColonIsNoDigit", "VER.", "0105", ":0090616", 0x0105, 0},
                    VersionBlockCase{"NoCalendarCheck", "VER.", "0105", "20091399", 0x0105, 0x20091399},
                    VersionBlockCase{"LowerCaseTag", "ver.", "0105", "20090616", 0, 0},
                    VersionBlockCase{"TagWithoutPoint", "VER ", "0105", "20090616", 0, 0}),
    CaseName());

struct ValidityCase {
  const char* name;
  uint32_t length;
  uint8_t byte3;
  uint8_t byte7;
  bool valid;
  friend void PrintTo(const ValidityCase& c, std::ostream* os) { *os << c.name; }
};

class ImageValidity : public testing::TestWithParam<ValidityCase> {};

TEST_P(ImageValidity, OnlyLengthAndTheTwoHighBytesDecide) {
  const auto& c = GetParam();
  // All other bytes are zero, so there is no tag at 128 either: a valid image without a version
  // block gives version and date 0.
  Bytes image(c.length, 0);
  image[3] = c.byte3;
  image[7] = c.byte7;
  FirmwareInfo info = kUntouched;
  FileError status = FILE_CRC_ERROR;
  EXPECT_EQ(fw_parse_image(image.data(), c.length, &info, &status) != 0, c.valid);
  if (c.valid) {
    EXPECT_EQ(status, FILE_OK);
    EXPECT_EQ(info.size, c.length);
    EXPECT_EQ(info.version, 0u);
    EXPECT_EQ(info.date, 0u);
  } else {
    EXPECT_EQ(status, FILE_WRONG_FORMAT);
    EXPECT_TRUE(same(info, kUntouched));
  }
}

// 144 is the end of the version block, 136 + 8, so one byte less cannot hold it.
INSTANTIATE_TEST_SUITE_P(Image, ImageValidity,
                         testing::Values(ValidityCase{"Shortest", 144, 0xE5, 0xE5, true},
                                         ValidityCase{"OneByteShort", 143, 0xE5, 0xE5, false},
                                         ValidityCase{"Byte3Wrong", 144, 0xE4, 0xE5, false},
                                         ValidityCase{"Byte7Wrong", 144, 0xE5, 0x00, false},
                                         ValidityCase{"Large", 65536, 0xE5, 0xE5, true}),
                         CaseName());

TEST(Image, HighByteIsTheLastOfTheLittleEndianWord) {
  Bytes image(144, 0);
  // These are the lowest bytes of the two words; the check looks at bytes 3 and 7, which are still
  // zero.
  image[0] = image[4] = 0xE5;
  FirmwareInfo info{};
  FileError status = FILE_OK;
  EXPECT_FALSE(fw_parse_image(image.data(), 144, &info, &status));
  EXPECT_EQ(status, FILE_WRONG_FORMAT);
}

TEST(Image, MissingArgumentsGiveStatusOneAndTouchNothing) {
  const Bytes image = make_image(144);
  FirmwareInfo info = kUntouched;
  FileError status = FILE_OK;
  EXPECT_FALSE(fw_parse_image(nullptr, 144, &info, &status));
  EXPECT_EQ(status, FILE_INVALID_ARGUMENT);
  EXPECT_TRUE(same(info, kUntouched));
  status = FILE_OK;
  // The status is written even when the descriptor is the missing argument.
  EXPECT_FALSE(fw_parse_image(image.data(), 144, nullptr, &status));
  EXPECT_EQ(status, FILE_INVALID_ARGUMENT);
  EXPECT_TRUE(fw_parse_image(image.data(), 144, &info, nullptr));  // status is optional
}

TEST(Bcd, FromDecimalKeepsTheLowestEightDigits) {
  const struct {
    uint32_t value;
    uint32_t bcd;
  } cases[] = {{0, 0}, {2009, 0x00002009}, {123456789, 0x23456789}, {99999999, 0x99999999}, {4294967295u, 0x94967295}};
  // Digits above the eighth are dropped from the front: 123456789 loses its 1, and 4294967295
  // keeps 94967295.
  for (const auto& c : cases) EXPECT_EQ(bcd_from_decimal(c.value), c.bcd) << c.value;
}

TEST(Bcd, ToDecimalTakesNibblesAboveNineAtTheirValue) {
  const struct {
    uint32_t bcd;
    uint32_t value;
  } cases[] = {{0x20090616, 20090616}, {0x0000001A, 20}, {0xFFFFFFFF, 166666665}, {0, 0}};
  // 0x1A counts as 1 * 10 + 10 = 20, and eight nibbles of 15 give 15 * 11111111 = 166666665, which
  // still fits in 32 bits.
  for (const auto& c : cases) EXPECT_EQ(decimal_from_bcd(c.bcd), c.value) << std::hex << c.bcd;
}

TEST(FileDate, InvalidHandleGivesTheUnknownDate) {
  // The year 2000 with month and day zero, which cannot be mistaken for a real date.
  EXPECT_EQ(file_date_bcd(kInvalidFileHandle), 0x20000000u);
}

}  // namespace
