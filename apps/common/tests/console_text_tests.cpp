// What the console programs write to a file or a pipe: the very bytes. (The console window's side is seen from
// outside: the console suite runs z512fwtool.exe on a terminal under Wine.)
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "console_text.h"

namespace {

// Greek, Cyrillic, Chinese and an emoji: a code page holds some of them at best.
const std::string kNames = "fw\xcf\x83 \xd0\x9f\xd1\x80\xd0\xbe \xe5\x9b\xba\xe4\xbb\xb6 \xf0\x9f\x94\xa5";

TEST(ConsoleText, RedirectedOutputIsTheVeryBytes) {
  testing::internal::CaptureStdout();
  console_printf(ConsoleStream::out, "Dumping flash to %s...\n", kNames.c_str());
  console_write(ConsoleStream::out, "\r 10% completed");
  // Bytes that are not UTF-8 (a faulty module's device name) pass unchanged too.
  console_write(ConsoleStream::out, "\xff\xc3(\n");
  console_flush(ConsoleStream::out);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Dumping flash to " + kNames + "...\n\r 10% completed\xff\xc3(\n");
}

TEST(ConsoleText, LongFormattedTextIsWhole) {
  const std::string name(5000, 'n');
  testing::internal::CaptureStderr();
  console_printf(ConsoleStream::err, "<%s>", name.c_str());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "<" + name + ">");
}

}  // namespace
