#include "temp_name.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const std::string kCyrillicLetter = "\xd0\xb4";  // д: one UTF-16 unit, two bytes
const std::string kEmoji = "\xf0\x9f\x94\xa5";   // two UTF-16 units, four bytes
const std::wstring kWideEmoji = L"\U0001F525";   // the same as wchar_t: a surrogate pair where it has 16 bits

std::string repeat(const std::string& text, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += text;
  return out;
}

std::wstring repeat(const std::wstring& text, std::size_t times) {
  std::wstring out;
  for (std::size_t i = 0; i < times; ++i) out += text;
  return out;
}

// The last name component's size in units.
std::size_t component_units(const std::string& name, NameUnits units) {
  const std::string component = name.substr(name.find_last_of('/') + 1);
  if (units == NameUnits::utf8_bytes) return component.size();
  std::size_t count = 0;
  for (unsigned char c : component) {
    if ((c & 0xC0) != 0x80) count += c >= 0xF0 ? 2 : 1;
  }
  return count;
}

TEST(TempNameBeside, KeepsTheTargetsNamePlusSuffixWhenItFits) {
  const struct {
    std::string target;
    int attempt;
    NameUnits units;
    std::string expected;
  } cases[] = {
      {"fw.bin", 0, NameUnits::utf8_bytes, "fw.bin.~0.tmp"},
      {"/some/folder/fw.bin", 15, NameUnits::utf16, "/some/folder/fw.bin.~15.tmp"},
      // 248 + 7 = 255: exactly the limit.
      {std::string(248, 'n'), 3, NameUnits::utf8_bytes, std::string(248, 'n') + ".~3.tmp"},
      // 200 letters of two bytes each are 200 UTF-16 units: it fits there, not in bytes.
      {repeat(kCyrillicLetter, 200), 0, NameUnits::utf16, repeat(kCyrillicLetter, 200) + ".~0.tmp"},
      // Only the last component counts, however long the folders are.
      {std::string(300, 'f') + "/fw.bin", 1, NameUnits::utf8_bytes, std::string(300, 'f') + "/fw.bin.~1.tmp"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(temp_name_beside(c.target, c.attempt, c.units), c.expected) << c.target;
  }
}

TEST(TempNameBeside, ShortensALongNameBetweenCharactersToFitTheLimit) {
  const struct {
    const char* label;
    std::string target;
    int attempt;
    NameUnits units;
    std::string expected;
  } cases[] = {
      {"249 letters", "dir/" + std::string(249, 'n'), 0, NameUnits::utf16, "dir/" + std::string(248, 'n') + ".~0.tmp"},
      {"255 letters, two-digit attempt", std::string(255, 'n'), 10, NameUnits::utf8_bytes,
       std::string(247, 'n') + ".~10.tmp"},
      // 1 + 2 * 123 = 247 bytes: a 124th letter would pass 248, and half of it is never kept.
      {"two-byte letters in bytes", "a" + repeat(kCyrillicLetter, 200), 0, NameUnits::utf8_bytes,
       "a" + repeat(kCyrillicLetter, 123) + ".~0.tmp"},
      {"surrogate pairs in UTF-16", "a" + repeat(kEmoji, 200), 0, NameUnits::utf16,
       "a" + repeat(kEmoji, 123) + ".~0.tmp"},
      {"four-byte characters in bytes", repeat(kEmoji, 100), 0, NameUnits::utf8_bytes, repeat(kEmoji, 62) + ".~0.tmp"},
  };
  for (const auto& c : cases) {
    const std::string temp = temp_name_beside(c.target, c.attempt, c.units);
    EXPECT_EQ(temp, c.expected) << c.label;
    EXPECT_LE(component_units(temp, c.units), kNameComponentLimit) << c.label;
  }
}

TEST(TempNameBeside, WideNamesKeepSurrogatePairsWhole) {
  const std::wstring target = L"dir/a" + repeat(kWideEmoji, 200);
  EXPECT_EQ(temp_name_beside(target, 0, NameUnits::utf16), L"dir/a" + repeat(kWideEmoji, 123) + L".~0.tmp");
  EXPECT_EQ(temp_name_beside(target, 0, NameUnits::utf8_bytes), L"dir/a" + repeat(kWideEmoji, 61) + L".~0.tmp");
  EXPECT_EQ(temp_name_beside(std::wstring(L"fw.bin"), 2, NameUnits::utf16), L"fw.bin.~2.tmp");
}

#ifdef _WIN32
TEST(TempNameBeside, BackslashEndsAFolderOnWindows) {
  EXPECT_EQ(temp_name_beside(std::string(300, 'f') + "\\fw.bin", 0), std::string(300, 'f') + "\\fw.bin.~0.tmp");
}
#endif

}  // namespace
