// The emulated module at the request level: what it serves, what fails, and what it logs.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "z512/emulator/core.h"
#include "z512/emulator/request_log.h"
#include "z512/emulator/saved_state.h"

namespace {

using Lines = std::vector<std::string>;

// context is the address of the fixture's lines, handed to emu_bus_init in add_module, so each
// event is added to the log as formatted text.
void collect(void* context, const EmuEvent* event) {
  static_cast<Lines*>(context)->push_back(emu_event_line(*event));
}

// A test calls add_module before it sends requests. The bus works directly on the flash vector's
// memory, so tests read flash to see what a write stored, and the vector must not be resized while
// the bus is in use.
class Core : public ::testing::Test {
 protected:
  EmuBus bus{};
  Lines lines;
  std::vector<uint8_t> flash;
  uint32_t delay_ms = 0;  // of the last request

  // A legacy module at slot 1 with 4 KiB of flash in pages of 1024, plus the given faults.
  void add_module(std::vector<EmuFault> faults = {}, uint32_t driver = EMU_DRIVER_LEGACY, uint32_t latency_ms = 0) {
    emu_bus_init(&bus, collect, &lines);
    EmuModuleConfig c{};
    c.driver = driver;
    c.slot = 1;
    c.type = 31;
    std::memcpy(c.name, "Z512", 4);
    c.page_size = 1024;
    c.max_firmware_size = 4000;  // rounds up to 4096
    std::memcpy(c.tag, "INIT", 4);
    c.token = 0x5A17C0DE;
    c.fault_count = static_cast<uint32_t>(faults.size());
    for (size_t i = 0; i < faults.size(); ++i) c.faults[i] = faults[i];
    c.latency_ms = latency_ms;
    flash.assign(emu_flash_size(&c), 0);
    // With no image given, the fill leaves every byte at 0xFF, the erased value that the tests
    // below expect wherever nothing was stored.
    emu_flash_fill(flash.data(), flash.size(), nullptr, 0);
    ASSERT_TRUE(emu_bus_add(&bus, &c, flash.data(), flash.size()));
  }

  EmuOutcome request(uint16_t direction, uint16_t value, uint16_t index, std::vector<uint8_t>* data,
                     uint32_t* moved = nullptr, uint16_t number = 15) {
    // value and index go in low byte first, so 0x0FF0 becomes F0 0F. Of direction and number only
    // the low byte is sent, which is enough for the small numbers used here.
    const uint8_t header[8] = {static_cast<uint8_t>(direction), 0,
                               static_cast<uint8_t>(number),    0,
                               static_cast<uint8_t>(value),     static_cast<uint8_t>(value >> 8),
                               static_cast<uint8_t>(index),     static_cast<uint8_t>(index >> 8)};
    uint32_t bytes = 0;
    const EmuOutcome outcome =
        emu_ioctl(&bus, EMU_DRIVER_LEGACY, 1, kEmuLegacyRequestCode, header, 8, data->empty() ? nullptr : data->data(),
                  static_cast<uint32_t>(data->size()), &bytes, &delay_ms);
    if (moved != nullptr) *moved = bytes;
    return outcome;
  }
};

TEST_F(Core, FlashSizeRoundsUpToWholePages) {
  EmuModuleConfig c{};
  c.max_firmware_size = 4000;
  c.page_size = 1024;
  EXPECT_EQ(emu_flash_size(&c), 4096u);
  // A page size of 0 means no rounding, and must not lead to a division by zero.
  c.page_size = 0;
  EXPECT_EQ(emu_flash_size(&c), 4000u);
  c.max_firmware_size = 0xFFFFFFFF;
  c.page_size = 1024;
  // 0xFFFFFFFF rounded up to pages of 1024 is 2^32, so the result has to be wider than 32 bits.
  EXPECT_EQ(emu_flash_size(&c), 0x100000000u);
}

TEST_F(Core, RequestsThatFail) {
  add_module();
  std::vector<uint8_t> block(16, 0xAB), none, info(20), token = {1, 2, 3, 4};
  // 0x0FF0 + 16 is 0x1000, exactly the 4096 bytes of flash; starting at 0x0FF1 the block would end
  // at 0x1001.
  EXPECT_EQ(request(1, 0x0FF0, 0x0300, &block), EMU_OUTCOME_OK);    // ends exactly at the last byte
  EXPECT_EQ(request(1, 0x0FF1, 0x0300, &block), EMU_OUTCOME_FAIL);  // one byte past the end
  EXPECT_EQ(request(0, 0x0FF1, 0x0100, &block), EMU_OUTCOME_FAIL);
  EXPECT_EQ(flash[0xFF1], 0xFF) << "a failed block changes nothing";
  EXPECT_EQ(request(1, 0, 0x0200, &block), EMU_OUTCOME_FAIL);              // descriptor with 16 bytes
  EXPECT_EQ(request(0, 0, 0x0000, &token), EMU_OUTCOME_FAIL);              // not the token
  EXPECT_EQ(request(1, 0, 0x0400, &info), EMU_OUTCOME_FAIL);               // no such command
  EXPECT_EQ(request(2, 0, 0x0300, &none), EMU_OUTCOME_FAIL);               // no such direction
  EXPECT_EQ(request(0, 0, 0x0300, &none, nullptr, 14), EMU_OUTCOME_FAIL);  // not request 15
  // One byte more than the page size of 1024, although the flash itself has room for it.
  std::vector<uint8_t> big(1025);
  EXPECT_EQ(request(0, 0, 0x0100, &big), EMU_OUTCOME_FAIL);
  // moved starts at 1 so that the check for 0 below shows that a failed call resets it.
  uint32_t moved = 1;
  std::vector<uint8_t> reply(80);
  EXPECT_EQ(emu_ioctl(&bus, EMU_DRIVER_LEGACY, 1, kEmuTypeQueryCode, nullptr, 0, reply.data(), 80, &moved, &delay_ms),
            EMU_OUTCOME_FAIL);  // the legacy driver has no type query
  EXPECT_EQ(moved, 0u);
  // A failed request is still logged, and under its own name when direction and index identify it,
  // as with the wrong token. Direction matters to the name: index 0x0300 is read_flash with dir=1,
  // but with dir=0 it is session_close, here unknown because of request number 14. The last call
  // passed no header, so its line has only a size.
  EXPECT_EQ(lines, (Lines{
                       "legacy 1 read_flash dir=1 value=0x0FF0 index=0x0300 size=16 ok",
                       "legacy 1 read_flash dir=1 value=0x0FF1 index=0x0300 size=16 fail",
                       "legacy 1 write_flash dir=0 value=0x0FF1 index=0x0100 size=16 fail",
                       "legacy 1 read_info dir=1 value=0x0000 index=0x0200 size=16 fail",
                       "legacy 1 session_token dir=0 value=0x0000 index=0x0000 size=4 fail",
                       "legacy 1 unknown dir=1 value=0x0000 index=0x0400 size=20 fail",
                       "legacy 1 unknown dir=2 value=0x0000 index=0x0300 size=0 fail",
                       "legacy 1 unknown dir=0 value=0x0000 index=0x0300 size=0 fail",
                       "legacy 1 write_flash dir=0 value=0x0000 index=0x0100 size=1025 fail",
                       "legacy 1 unknown size=80 fail",
                   }));
}

TEST_F(Core, FaultsChangeNoState) {
  add_module({EmuFault{EMU_FAULT_SHORT, EMU_REQ_WRITE_FLASH, {}, 1},
              EmuFault{EMU_FAULT_FAIL, EMU_REQ_WRITE_INFO, {}, 0}, EmuFault{EMU_FAULT_SHORT, EMU_REQ_GET_INFO, {}, 0}});
  // info holds five 32-bit numbers, low byte first: version 9, date 1, size 7, then zero for CRC
  // and mode. The size still being 0 afterwards shows that the refused write was not taken over.
  std::vector<uint8_t> block(4, 0x00), info = {9, 0, 0, 0, 1, 0, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  uint32_t moved = 0;
  EXPECT_EQ(request(0, 0, 0x0100, &block, &moved), EMU_OUTCOME_SHORT);
  EXPECT_EQ(moved, 3u);
  EXPECT_EQ(flash[0], 0xFF) << "a short write stores nothing";
  EXPECT_EQ(request(0, 0, 0x0200, &info), EMU_OUTCOME_FAIL);
  EXPECT_EQ(bus.modules[0].descriptor.size, 0u);
  // The fill of 0xEE marks bytes the reply does not touch: with 15 of 16 delivered, got[15] must
  // keep it. The module's name starts at offset 8, hence the 'Z'.
  std::vector<uint8_t> got(16, 0xEE);
  EXPECT_EQ(request(1, 0, 0x0100, &got, &moved), EMU_OUTCOME_SHORT);
  EXPECT_EQ(moved, 15u);
  EXPECT_EQ(got[8], 'Z') << "a short reply delivers all but its last byte";
  EXPECT_EQ(got[15], 0xEE);
  EXPECT_EQ(request(0, 0, 0x0100, &block), EMU_OUTCOME_OK);  // the second write is not hit
  EXPECT_EQ(flash[0], 0x00);
}

// A corrupt write completes as if all went well, but flash holds the block with its first byte inverted; only
// the occurrence named is hit, and a block the module cannot take fails as it would without the fault.
TEST_F(Core, CorruptWriteStoresTheBlockWithItsFirstByteInverted) {
  // Occurrences count write_flash requests from 1, so the first write is stored unchanged, the
  // second is corrupted, and the third meets its fault with a block that does not fit.
  add_module({EmuFault{EMU_FAULT_CORRUPT, EMU_REQ_WRITE_FLASH, {}, 2},
              EmuFault{EMU_FAULT_CORRUPT, EMU_REQ_WRITE_FLASH, {}, 3}});
  std::vector<uint8_t> block = {0x5A, 1, 2, 3};
  uint32_t moved = 0;
  EXPECT_EQ(request(0, 0x0000, 0x0100, &block, &moved), EMU_OUTCOME_OK);
  EXPECT_EQ(request(0, 0x0400, 0x0100, &block, &moved), EMU_OUTCOME_CORRUPT);
  EXPECT_EQ(moved, 4u);
  EXPECT_EQ(delay_ms, 0u);
  EXPECT_EQ(flash[0x000], 0x5A);
  // 0x5A with all its bits inverted is 0xA5; the three bytes after it arrive as sent.
  EXPECT_EQ(flash[0x400], 0xA5);
  EXPECT_EQ(std::vector<uint8_t>(flash.begin() + 0x401, flash.begin() + 0x404), (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(block[0], 0x5A) << "the caller's block is not changed";
  // 0x0FFE + 4 is 0x1002, past the 4096 bytes of flash, so the range check wins over the corrupt
  // fault and nothing is stored.
  EXPECT_EQ(request(0, 0x0FFE, 0x0100, &block, &moved), EMU_OUTCOME_FAIL) << "past the end of flash";
  EXPECT_EQ(flash[0xFFE], 0xFF);
  EXPECT_EQ(lines.back(), "legacy 1 write_flash dir=0 value=0x0FFE index=0x0100 size=4 fail");
  EXPECT_EQ(lines[1], "legacy 1 write_flash dir=0 value=0x0400 index=0x0100 size=4 corrupt");
}

TEST_F(Core, UnplugEndsEveryLaterRequestAndOpen) {
  // Opening the handle does not count as an occurrence: the fault is set for the second request,
  // and the session_close after the open still succeeds.
  add_module({EmuFault{EMU_FAULT_UNPLUG, EMU_REQ_ANY, {}, 2}}, EMU_DRIVER_LEGACY);
  std::vector<uint8_t> none, info(20);
  EXPECT_EQ(emu_open(&bus, EMU_DRIVER_LEGACY, 1), EMU_OPEN_OK);
  EXPECT_EQ(request(0, 0, 0x0300, &none), EMU_OUTCOME_OK);
  EXPECT_EQ(request(1, 0, 0x0200, &info), EMU_OUTCOME_UNPLUG);
  EXPECT_EQ(request(0, 0, 0x0300, &none), EMU_OUTCOME_UNPLUG);
  emu_close(&bus, EMU_DRIVER_LEGACY, 1);
  // An unplugged module remains known to the bus, so opening it gives another result than a slot
  // that never had one. The open of empty slot 2 leaves no line in the log.
  EXPECT_EQ(emu_open(&bus, EMU_DRIVER_LEGACY, 1), EMU_OPEN_UNPLUGGED);
  EXPECT_EQ(emu_open(&bus, EMU_DRIVER_LEGACY, 2), EMU_OPEN_ABSENT);
  EXPECT_EQ(lines, (Lines{"legacy 1 handle_open ok", "legacy 1 session_close dir=0 value=0x0000 index=0x0300 size=0 ok",
                          "legacy 1 read_info dir=1 value=0x0000 index=0x0200 size=20 unplug",
                          "legacy 1 session_close dir=0 value=0x0000 index=0x0300 size=0 unplug",
                          "legacy 1 handle_close ok", "legacy 1 handle_open unplug"}));
}

// A module with latency acts at once and says how long the host is to hold back each completion: every
// outcome that completes waits, a refusal and a hang do not.
TEST_F(Core, LatencyComesWithEveryOutcomeThatCompletes) {
  // Request 1 is not hit, and requests 2 to 6 meet one fault each. Request 7 has no fault of its
  // own: it fails because the unplug before it lasts, and it still waits 40 ms.
  add_module({EmuFault{EMU_FAULT_FAIL, EMU_REQ_ANY, {}, 2}, EmuFault{EMU_FAULT_SHORT, EMU_REQ_ANY, {}, 3},
              EmuFault{EMU_FAULT_REFUSE, EMU_REQ_ANY, {}, 4}, EmuFault{EMU_FAULT_HANG, EMU_REQ_ANY, {}, 5},
              EmuFault{EMU_FAULT_UNPLUG, EMU_REQ_ANY, {}, 6}},
             EMU_DRIVER_LEGACY, 40);
  std::vector<uint8_t> block = {1, 2, 3, 4};
  struct Step {
    EmuOutcome outcome;
    uint32_t delay_ms;
  };
  const Step steps[] = {{EMU_OUTCOME_OK, 40},    {EMU_OUTCOME_FAIL, 40}, {EMU_OUTCOME_SHORT, 40},
                        {EMU_OUTCOME_REFUSE, 0}, {EMU_OUTCOME_HANG, 0},  {EMU_OUTCOME_UNPLUG, 40},
                        {EMU_OUTCOME_UNPLUG, 40}};
  for (size_t i = 0; i < sizeof steps / sizeof steps[0]; ++i) {
    SCOPED_TRACE("request " + std::to_string(i + 1));
    // A value that no step expects, so that a delay of 0 must have been written by the call and
    // cannot be left over.
    delay_ms = 12345;
    EXPECT_EQ(request(0, 0, 0x0100, &block), steps[i].outcome);
    EXPECT_EQ(delay_ms, steps[i].delay_ms);
  }
  EXPECT_EQ(flash[0], 1) << "the first write is stored when it arrives";
  EXPECT_EQ(lines.size(), 7u) << "each request is logged when it arrives";

  uint32_t moved = 0;
  delay_ms = 12345;
  EXPECT_EQ(emu_ioctl(&bus, EMU_DRIVER_LEGACY, 9, kEmuLegacyRequestCode, nullptr, 0, nullptr, 0, &moved, &delay_ms),
            EMU_OUTCOME_FAIL);
  EXPECT_EQ(delay_ms, 0u) << "no module, nothing to wait for";
}

TEST_F(Core, BusRefusesConflictsAndWrongFlash) {
  add_module();
  // Each attempt is meant to fail for one reason only, so c moves to a free slot before the next
  // field is made wrong. In turn these are a taken slot, a flash buffer one byte short, slot 128,
  // and a latency one above the maximum.
  EmuModuleConfig c = bus.modules[0].config;
  EXPECT_FALSE(emu_bus_add(&bus, &c, flash.data(), flash.size())) << "the slot is taken";
  c.slot = 2;
  EXPECT_FALSE(emu_bus_add(&bus, &c, flash.data(), flash.size() - 1));
  c.slot = 128;
  EXPECT_FALSE(emu_bus_add(&bus, &c, flash.data(), flash.size()));
  c.slot = 3;
  c.latency_ms = kEmuMaxLatencyMs + 1;
  EXPECT_FALSE(emu_bus_add(&bus, &c, flash.data(), flash.size()));
  // Refused modules must leave no trace, so only the one from add_module is counted.
  EXPECT_EQ(bus.count, 1u);
}

TEST(SavedState, InfoLineAndStem) {
  // The size is printed in decimal and the other fields as eight hexadecimal digits, so 0x0105 is
  // padded to 0x00000105. The line ends with a newline because it is the whole content of the info
  // file.
  EXPECT_EQ(emu_info_line(EmuDescriptor{0x0105, 0x20090616, 2500, 0xCAFEF00D, 1}),
            "version=0x00000105 date=0x20090616 size=2500 crc32=0xCAFEF00D mode=0x00000001\n");
  EXPECT_EQ(emu_module_stem(EMU_DRIVER_UNIVERSAL, 5), "universal-5");
  EXPECT_EQ(emu_module_stem(EMU_DRIVER_LEGACY, 127), "legacy-127");
}

}  // namespace
