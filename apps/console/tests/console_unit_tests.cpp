// The console's own pieces that need no module: the command line, the dump name and the status texts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "command_line.h"
#include "dump_name.h"
#include "status_texts.h"

namespace {

CommandLine parse(std::vector<const char*> args) {
  args.insert(args.begin(), "z512fwtool");
  return con_parse_command_line(static_cast<int>(args.size()), args.data());
}

TEST(CommandLine, ReadsTheThreeCommandsExactly) {
  EXPECT_EQ(parse({"i"}).command, Command::query);
  EXPECT_EQ(parse({"r", "extra"}).command, Command::dump);
  const CommandLine update = parse({"w", "f.bin", "1"});
  EXPECT_EQ(update.command, Command::update);
  EXPECT_STREQ(update.file_name, "f.bin");
  EXPECT_EQ(update.mode, 1u);
  for (const auto& args : std::vector<std::vector<const char*>>{{}, {"ii"}, {"R"}, {"w"}, {"w", "f.bin"}, {""}}) {
    EXPECT_EQ(parse(args).command, Command::usage);
  }
}

TEST(CommandLine, ScansTheModeLikePercentLu) {
  struct Case {
    const char* text;
    uint32_t mode;
  };
  for (const Case& c : {Case{"0", 0}, Case{"1", 1}, Case{" 1", 1}, Case{"1abc", 1}, Case{"01", 1}, Case{"2", 2},
                        Case{"x", 0xFFFFFFFF}, Case{"", 0xFFFFFFFF}, Case{"-1", 0xFFFFFFFF}}) {
    EXPECT_EQ(parse({"w", "f.bin", c.text}).mode, c.mode) << '"' << c.text << '"';
  }
}

std::string dump_name(const char* device, uint32_t version, uint32_t date) {
  BootromInfo bootrom = {};
  std::strncpy(bootrom.device_name, device, sizeof bootrom.device_name - 1);
  FirmwareInfo firmware = {};
  firmware.version = version;
  firmware.date = date;
  char name[kDumpNameCapacity];
  con_dump_name(bootrom, firmware, name);
  return name;
}

TEST(DumpName, FollowsDeviceVersionAndDate) {
  EXPECT_EQ(dump_name("Z512", 0x0105, 0x20090616), "Z512_105_20090616.bin");
  EXPECT_EQ(dump_name("Z512", 0x0C03, 0x20240101), "Z512_1203_20240101.bin");
  EXPECT_EQ(dump_name("", 0, 0), "_000_00000000.bin");
}

TEST(DumpName, ReplacesEveryCharacterUnsafeInAWindowsFileName) {
  EXPECT_EQ(dump_name("..\\x:*", 0x0105, 0x20090616), ".._x___105_20090616.bin");
  EXPECT_EQ(dump_name("a/b?\"<>", 0x0105, 0x20090616), "a_b_____105_20090616.bin");
  EXPECT_EQ(dump_name("|\t\x1f\x7f"
                      "ok",
                      0x0105, 0x20090616),
            "____ok_105_20090616.bin");
}

TEST(StatusTexts, UnknownCodesGetTheCatchAllText) {
  EXPECT_STREQ(device_error_text(0), "No error");
  EXPECT_STREQ(device_error_text(13), "User aborted operation");
  EXPECT_STREQ(device_error_text(14), "Flash content mismatch");
  EXPECT_STREQ(file_error_text(7), "CRC error");
  for (int32_t code : {15, -1, 1000}) EXPECT_STREQ(device_error_text(code), "Undefined error");
  for (int32_t code : {8, -1}) EXPECT_STREQ(file_error_text(code), "Undefined error");
  // The shared words are the very same texts.
  EXPECT_EQ(device_error_text(11), file_error_text(7));
  EXPECT_EQ(device_error_text(6), file_error_text(1));
}

}  // namespace
