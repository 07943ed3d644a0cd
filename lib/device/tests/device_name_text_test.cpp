// The device name as the programs show it: as sent, or on one line with a stand-in for what is not printable.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "z512/device/bootloader.h"

namespace {

// Takes a literal of exactly eight characters; the ninth element is its closing NUL, which the
// copy leaves out so that a full name stays unterminated.
BootromInfo named(const char (&bytes)[9]) {
  BootromInfo bootrom{};
  std::memcpy(bootrom.device_name, bytes, sizeof bootrom.device_name);
  return bootrom;
}

TEST(DeviceNameText, KeepsTheBytesUpToTheFirstNulOrAllEight) {
  const struct {
    const char* what;
    BootromInfo bootrom;
    std::string kept;
    std::string one_line;
  } cases[] = {
      {"the module's name", named("Z512\0\0\0\0"), "Z512", "Z512"},
      {"empty", named("\0Z512\0\0\0"), "", ""},
      {"seven characters", named("ABCDEFG\0"), "ABCDEFG", "ABCDEFG"},
      {"eight with no NUL", named("ABCDEFGH"), "ABCDEFGH", "ABCDEFGH"},
      {"stops at the first NUL",
       named("Z5\0"
             "12\0\0\0"),
       "Z5", "Z5"},
      {"control characters and DEL", named("Z512\n\x7F\0\0"), "Z512\n\x7F", "Z512??"},
      {"bytes above 127", named("Z\xC3\xA9\x80\xFF\0\0\0"), "Z\xC3\xA9\x80\xFF", "Z????"},
      {"space and tilde are printable", named(" ~\x1F\0\0\0\0\0"), " ~\x1F", " ~?"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(boot_device_name_text(c.bootrom), c.kept) << c.what;
    EXPECT_EQ(boot_device_name_text(c.bootrom, '?'), c.one_line) << c.what;
  }
}

}  // namespace
