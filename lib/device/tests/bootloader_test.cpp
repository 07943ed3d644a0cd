// The boot loader requests as the module sees them: the request log is the record of what was sent.
#include <gtest/gtest.h>

#include "z512/device/bootloader.h"
#include "emulated_bus.h"
#include "z512/testing/request_log.h"

namespace {

using Lines = std::vector<std::string>;

// Adds nothing to the fixture but a suite name; the checks for leftover requests, events and locks
// run after each test here too.
class Bootloader : public EmulatedBus {};

TEST_F(Bootloader, QueryOfAModuleOnTheUniversalDriver) {
  load(module_block("universal", 5));
  const DeviceHandle h = discover();
  ASSERT_NE(h, kInvalidDeviceHandle);
  BootromInfo bootrom{};
  // Starts as ones so that the zeros expected below must come from the read and not from the
  // initial value.
  FirmwareInfo info{1, 1, 1, 1, 1};
  // Starts as an error, so DEV_OK at the end has to be written by a call. It is checked once,
  // after the last one.
  DeviceError status = DEV_INTERNAL_ERROR;
  EXPECT_TRUE(boot_open_session(h, &status));
  EXPECT_TRUE(boot_get_info(h, &bootrom, &status));
  EXPECT_TRUE(boot_read_firmware_info(h, &info, &status));
  EXPECT_TRUE(boot_close_session(h, &status));
  EXPECT_EQ(status, DEV_OK);
  dev_close(h);

  // Compared after dev_close, so anything logged while closing the handle counts as well.
  EXPECT_EQ(log(), log_lines(connect_log() + disconnect_log()));
  EXPECT_EQ(bootrom.bootrom_version, 0x0100);
  EXPECT_EQ(bootrom.page_size, 1024);
  EXPECT_EQ(bootrom.max_firmware_size, 262144u);
  EXPECT_STREQ(bootrom.device_name, "Z512");
  // A module without firmware: size 0, and the read still succeeds.
  EXPECT_EQ(info.size, 0u);
  EXPECT_EQ(info.crc32, 0u);
}

// The module accepts step 2 only with its own four bytes, so success proves they went back unchanged.
TEST_F(Bootloader, SessionTokenEchoedByteForByte) {
  // The values cover a set top bit, a zero byte in the middle, all bits clear and all bits set.
  // The last two would fail if a token were mistaken for a missing one or for an error value.
  for (const char* token : {"0x5A17C0DE", "0x80FF0001", "0", "0xFFFFFFFF"}) {
    load(module_block("legacy", 3, std::string("token = ") + token + "\n"));
    const DeviceHandle h = discover();
    DeviceError status = DEV_INTERNAL_ERROR;
    EXPECT_TRUE(boot_open_session(h, &status)) << token;
    EXPECT_EQ(status, DEV_OK);
    // Skips the handle_open line that discovery leaves in the log. The eight-byte reply of the
    // first step must be followed by a second step that sends exactly four bytes.
    EXPECT_EQ(log_from(1), (Lines{"legacy 3 session_open dir=1 value=0x0000 index=0x0000 size=8 ok",
                                  "legacy 3 session_token dir=0 value=0x0000 index=0x0000 size=4 ok"}));
    dev_close(h);
  }
}

// The tags miss in different ways: all in lower case, in reverse order, wrong only in the last
// letter, wrong only in the first. A comparison that ignores case or looks at part of the tag
// would let one of them through.
TEST_F(Bootloader, ReplyWithoutTheTagSendsNoStepTwo) {
  for (const char* tag : {"init", "TINI", "INIt", "XNIT"}) {
    load(module_block("legacy", 0, std::string("tag = ") + tag + "\n"));
    const DeviceHandle h = discover();
    // Starts as success, so the refusal must write its reason.
    DeviceError status = DEV_OK;
    EXPECT_FALSE(boot_open_session(h, &status)) << tag;
    EXPECT_EQ(status, DEV_INCOMPATIBLE) << tag;
    EXPECT_EQ(log_from(1), Lines{"legacy 0 session_open dir=1 value=0x0000 index=0x0000 size=8 ok"}) << tag;
    dev_close(h);
  }
}

// The name fills the whole field, and the last character gives way to the closing NUL, so ABCDEFGH
// reads as ABCDEFG. The numbers beside it must come through whole.
TEST_F(Bootloader, EightNameBytesReadAsSevenCharacters) {
  load(module_block("legacy", 1,
                    "name = ABCDEFGH\nbootrom_version = 0x0207\npage_size = 512\n"
                    "max_firmware_size = 0x12345678\n"));
  const DeviceHandle h = discover();
  BootromInfo bootrom{};
  EXPECT_TRUE(boot_get_info(h, &bootrom, nullptr));
  EXPECT_STREQ(bootrom.device_name, "ABCDEFG");
  EXPECT_EQ(bootrom.bootrom_version, 0x0207);
  EXPECT_EQ(bootrom.page_size, 512);
  EXPECT_EQ(bootrom.max_firmware_size, 0x12345678u);
  dev_close(h);
}

// One transfer and the log lines its two directions must produce. For address 0x00012345 the value
// is the low half, 0x2345, and the low byte of the index is bits 16 to 23, 0x01. With command 1
// for a write and 3 for a read the index becomes 0x0101 or 0x0301. Address 0x01012345 gives the
// same lines, and a length of 0 still sends a request.
struct FlashCase {
  uint32_t address;
  uint32_t length;
  const char* read_line;
  const char* write_line;
};

// Addresses are 24 bits: the top byte is dropped.
const FlashCase kFlashCases[] = {
    {0x00012345, 16, "legacy 2 read_flash dir=1 value=0x2345 index=0x0301 size=16 ok",
     "legacy 2 write_flash dir=0 value=0x2345 index=0x0101 size=16 ok"},
    {0x01012345, 16, "legacy 2 read_flash dir=1 value=0x2345 index=0x0301 size=16 ok",
     "legacy 2 write_flash dir=0 value=0x2345 index=0x0101 size=16 ok"},
    {0x00000000, 1024, "legacy 2 read_flash dir=1 value=0x0000 index=0x0300 size=1024 ok",
     "legacy 2 write_flash dir=0 value=0x0000 index=0x0100 size=1024 ok"},
    {0x00000400, 0, "legacy 2 read_flash dir=1 value=0x0400 index=0x0300 size=0 ok",
     "legacy 2 write_flash dir=0 value=0x0400 index=0x0100 size=0 ok"},
};

TEST_F(Bootloader, FlashBlockHeaders) {
  // 0x20000 bytes leave room for the highest case, 16 bytes at 0x12345.
  load(module_block("legacy", 2, "max_firmware_size = 0x20000\n"));
  const DeviceHandle h = discover();
  std::vector<uint8_t> block(1024, 0xA5);
  for (const FlashCase& c : kFlashCases) {
    // Taken anew for each case, so that only the lines of this write and read are compared.
    const size_t mark = log().size();
    EXPECT_TRUE(boot_write_flash(h, block.data(), c.address, c.length, nullptr));
    EXPECT_TRUE(boot_read_flash(h, block.data(), c.address, c.length, nullptr));
    EXPECT_EQ(log_from(mark), (Lines{c.write_line, c.read_line}));
  }
  const EmuModule* m = emu_port_module(EMU_DRIVER_LEGACY, 2);
  // The first byte of the 16 was written and the byte just past them was not, so the length was
  // kept as well as the address.
  EXPECT_EQ(m->flash[0x12345], 0xA5);
  EXPECT_EQ(m->flash[0x12345 + 16], 0xFF);
  dev_close(h);
}

// The scenario makes the module replace the mode and date when it is read. Those two must come
// back changed and the other three as sent, which a library that returned its own copy would fail.
TEST_F(Bootloader, DescriptorWrittenThenReadBackWithTheModulesChanges) {
  load(module_block("legacy", 4, "readback = mode=7 date=0x20240101\n"));
  const DeviceHandle h = discover();
  const FirmwareInfo sent{0x0105, 0x20090616, 2500, 0xCAFEF00D, 1};
  EXPECT_TRUE(boot_write_firmware_info(h, &sent, nullptr));
  FirmwareInfo got{};
  EXPECT_TRUE(boot_read_firmware_info(h, &got, nullptr));
  EXPECT_EQ(got.version, 0x0105u);
  EXPECT_EQ(got.date, 0x20240101u);
  EXPECT_EQ(got.size, 2500u);
  EXPECT_EQ(got.crc32, 0xCAFEF00Du);
  EXPECT_EQ(got.mode, 7u);
  // Both requests carry index 0x0200 and 20 bytes; the direction is what tells a write from a
  // read.
  EXPECT_EQ(log_from(1), (Lines{"legacy 4 write_info dir=0 value=0x0000 index=0x0200 size=20 ok",
                                "legacy 4 read_info dir=1 value=0x0000 index=0x0200 size=20 ok"}));
  dev_close(h);
}

}  // namespace
