#include "z512/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct RoundTrip {
  const char* what;
  std::u16string utf16;
  std::string utf8;
};

// Every name the system can give comes back as itself, lone surrogates included.
TEST(Utf8, ConvertsExactlyBothWays) {
  const RoundTrip cases[] = {
      {"ascii", u"fw106.bin", "fw106.bin"},
      {"greek", u"fw\u03C3.bin", "fw\xCF\x83.bin"},
      {"cyrillic", u"\u041F\u0440\u043E\u0448\u0438\u0432\u043A\u0430",
       "\xD0\x9F\xD1\x80\xD0\xBE\xD1\x88\xD0\xB8\xD0\xB2\xD0\xBA\xD0\xB0"},
      {"chinese", u"\u56FA\u4EF6", "\xE5\x9B\xBA\xE4\xBB\xB6"},
      {"emoji (a surrogate pair)", u"\U0001F600", "\xF0\x9F\x98\x80"},
      {"lone high surrogate", std::u16string(1, char16_t{0xD800}) + u"x", "\xED\xA0\x80x"},
      {"lone low surrogate", std::u16string(1, char16_t{0xDFFF}), "\xED\xBF\xBF"},
      {"empty", u"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(utf8_from_utf16(c.utf16), c.utf8);
    std::u16string back;
    ASSERT_TRUE(utf16_from_utf8(c.utf8, back));
    EXPECT_EQ(back, c.utf16);
  }
}

// Bytes that are not UTF-8 are refused rather than guessed at.
TEST(Utf8, RefusesWhatIsNotUtf8) {
  const char* const bad[] = {
      "\x80",              // a continuation byte alone
      "\xC3",              // a lead byte at the end
      "\xC3(",             // a lead byte without its continuation
      "\xC0\xAF",          // an overlong '/'
      "\xE0\x80\xAF",      // an overlong '/' in three bytes
      "\xF4\x90\x80\x80",  // past 0x10FFFF
      "\xFF",              // never a lead byte
      "ok\xE9.bin",        // a Latin-1 byte inside text
  };
  for (const char* text : bad) {
    SCOPED_TRACE(testing::PrintToString(std::string(text)));
    std::u16string out = u"left over";
    EXPECT_FALSE(utf16_from_utf8(std::string(text), out));
    EXPECT_TRUE(out.empty());
  }
}

// Shown text from outside: what is UTF-8 stays, each byte that starts no valid sequence shows as U+FFFD.
TEST(Utf8, ForDisplayReplacesEachByteThatIsNotUtf8) {
  EXPECT_EQ(utf16_for_display("Z512", 4), u"Z512");
  EXPECT_EQ(utf16_for_display("Z\xC3\xA9", 3), u"Z\u00E9");
  EXPECT_EQ(utf16_for_display("Z\x80\xFF" "1", 4), u"Z\uFFFD\uFFFD1");
  EXPECT_EQ(utf16_for_display("\xC3(", 2), u"\uFFFD(");
  EXPECT_EQ(utf16_for_display("\xE0\x80\xAF", 3), u"\uFFFD\uFFFD\uFFFD");
  EXPECT_EQ(utf16_for_display("", 0), u"");
}

}  // namespace
