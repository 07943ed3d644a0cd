// Listing every attached module with its query, and opening one chosen module by its driver and slot: the request
// log shows which modules were sent what.
#include <gtest/gtest.h>

#include "emulated_bus.h"
#include "z512/device/bootloader.h"
#include "z512/device/module_list.h"
#include "z512/device/wire.h"
#include "z512/testing/request_log.h"

namespace {

using Lines = std::vector<std::string>;

// Gives the listing tests one shared result array: list() fills it, and the test then checks the
// entries against the emulator's request log. The count list() returns says how many entries are
// valid, so tests assert it before indexing.
class ModuleList : public EmulatedBus {
 protected:
  ModuleEntry modules[kMaxModules];
  // Device objects left open by earlier tests of this process are not ours to count.
  const size_t open_before = emu_port_open_devices();
  int list() { return dev_list_modules(kModuleDeviceType, modules, kMaxModules); }
};

// Two modules on the universal driver and one on the legacy driver, one of them without firmware, and an object of
// another device type between them that is no module of ours.
TEST_F(ModuleList, ListsEveryModuleOnBothDriversWithItsQuery) {
  // The modules are configured in scrambled order on purpose: the expected entries come out by
  // driver, universal before legacy, and by ascending slot within a driver, so 3, 70, then legacy
  // 0. Slot 9 reports type 30, so four objects give three entries.
  load(module_block("legacy", 0, "name = Z512B\nbootrom_version = 0x0102\n") +
       module_block("universal", 70, "descriptor = 0x0106 0x20091201 24576 0x9F2A22E6 1\n") +
       module_block("universal", 3, "descriptor = 0x0105 0x20090616 20000 0x90EA44BB 0\n") +
       module_block("universal", 9, "type = 30\n"));
  ASSERT_EQ(list(), 3);

  EXPECT_EQ(modules[0].id.driver, uint32_t{DRIVER_UNIVERSAL});
  EXPECT_EQ(modules[0].id.slot, 3);
  EXPECT_EQ(modules[0].failed_step, uint32_t{QUERY_ANSWERED});
  EXPECT_EQ(modules[0].status, DEV_OK);
  // Slot 3 sets no name key, so this is the name the emulated module has by default; the legacy
  // module below overrides it.
  EXPECT_STREQ(modules[0].bootrom.device_name, "Z512");
  EXPECT_EQ(modules[0].firmware.version, 0x0105u);
  EXPECT_EQ(modules[0].firmware.size, 20000u);
  EXPECT_EQ(modules[1].id.slot, 70);
  EXPECT_EQ(modules[1].firmware.version, 0x0106u);
  EXPECT_EQ(modules[1].firmware.date, 0x20091201u);
  EXPECT_EQ(modules[1].firmware.crc32, 0x9F2A22E6u);
  EXPECT_EQ(modules[1].firmware.mode, 1u);
  EXPECT_EQ(modules[2].id.driver, uint32_t{DRIVER_LEGACY});
  EXPECT_EQ(modules[2].id.slot, 0);
  EXPECT_EQ(modules[2].failed_step, uint32_t{QUERY_ANSWERED});
  EXPECT_STREQ(modules[2].bootrom.device_name, "Z512B");
  EXPECT_EQ(modules[2].bootrom.bootrom_version, 0x0102);
  // This module was given no descriptor. A size of 0 with QUERY_ANSWERED means "no firmware",
  // which is a normal answer and not a failed step.
  EXPECT_EQ(modules[2].firmware.size, 0u);

  // One module open at a time, each sent exactly the query.
  EXPECT_EQ(log(), log_lines(query_log("universal 3") +
                             "universal 9 handle_open ok\n"
                             "universal 9 type_query size=80 ok\nuniversal 9 handle_close ok\n" +
                             query_log("universal 70") + query_log("legacy 0")));
  EXPECT_EQ(emu_port_open_devices(), open_before);
}

// With nothing attached, not even a handle is opened, so the log has no lines at all.
TEST_F(ModuleList, EmptyBusListsNothing) {
  load("");
  EXPECT_EQ(list(), 0);
  EXPECT_TRUE(log().empty());
}

// One failing request of the query and what must be left behind. The step does double duty: it is
// the expected failed_step, and the test derives from it whether a session close must appear and
// whether the firmware information was already read.
struct FailureCase {
  const char* fault;
  ModuleQueryStep step;
  DeviceError status;
  const char* failed_line;  // the failed request's line in the log of legacy 4
  // True when the failure comes after the boot loader information was read, so that part of the
  // entry must be filled in.
  bool bootrom_read;
};

class ModuleQueryFailure : public ModuleList, public testing::WithParamInterface<FailureCase> {};

// A module whose query fails gets its entry with the step and the code, its session is closed when it was
// opened, and the listing goes on with the next module.
TEST_P(ModuleQueryFailure, GetsItsEntryAndTheListingGoesOn) {
  const FailureCase& c = GetParam();
  // Slot 4 carries the fault and slot 5 is healthy. The descriptor's size of 20000 lets the test
  // tell firmware information that was read from an entry left at zero.
  load(module_block("legacy", 4,
                    std::string("descriptor = 0x0105 0x20090616 20000 0x90EA44BB 0\nfault = ") + c.fault + "\n") +
       module_block("legacy", 5));
  ASSERT_EQ(list(), 2);
  EXPECT_EQ(modules[0].failed_step, uint32_t{c.step});
  EXPECT_EQ(modules[0].status, c.status);
  EXPECT_EQ(modules[0].bootrom.page_size, c.bootrom_read ? 1024 : 0);
  // Closing the session comes after the firmware information is read, so a failed close still
  // leaves 20000 in the entry; the earlier failures leave 0.
  EXPECT_EQ(modules[0].firmware.size, c.step == QUERY_SESSION_CLOSE ? 20000u : 0u);
  EXPECT_EQ(modules[1].id.slot, 5);
  EXPECT_EQ(modules[1].failed_step, uint32_t{QUERY_ANSWERED});

  const Lines lines = log();
  EXPECT_NE(std::find(lines.begin(), lines.end(), c.failed_line), lines.end());
  const bool session_opened = c.step != QUERY_SESSION_OPEN;
  // Counts the exact close line, outcome included: one close once the session was opened, none
  // when opening it failed. In the close case that one line must itself end in "fail".
  EXPECT_EQ(std::count(lines.begin(), lines.end(),
                       "legacy 4 session_close dir=0 value=0x0000 index=0x0300 size=0 " +
                           std::string(c.step == QUERY_SESSION_CLOSE ? "fail" : "ok")),
            session_opened ? 1 : 0);
  // Whatever step failed, the handle is closed exactly once.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "legacy 4 handle_close ok"), 1);
  const Lines last = log_lines(query_log("legacy 5"));
  // The log must end with the complete query of slot 5, so nothing more goes to slot 4 once the
  // next module is opened.
  EXPECT_EQ(Lines(lines.end() - static_cast<std::ptrdiff_t>(last.size()), lines.end()), last);
}

// The cases follow the order of the query. The log lines are spelled out in full, so a change to a
// request's direction, value, index or size fails here as well.
INSTANTIATE_TEST_SUITE_P(
    EachRequest, ModuleQueryFailure,
    testing::Values(FailureCase{"hang session_open", QUERY_SESSION_OPEN, DEV_TIMEOUT,
                                "legacy 4 session_open dir=1 value=0x0000 index=0x0000 size=8 hang", false},
                    FailureCase{"short get_info", QUERY_BOOTROM_INFO, DEV_SIZE_MISMATCH,
                                "legacy 4 get_info dir=1 value=0x0000 index=0x0100 size=16 short", false},
                    FailureCase{"fail read_info", QUERY_FIRMWARE_INFO, DEV_IO_ERROR,
                                "legacy 4 read_info dir=1 value=0x0000 index=0x0200 size=20 fail", true},
                    FailureCase{"fail session_close", QUERY_SESSION_CLOSE, DEV_IO_ERROR,
                                "legacy 4 session_close dir=0 value=0x0000 index=0x0300 size=0 fail", true}));

TEST_F(ModuleList, StopsAtItsCapacityBeforeOpeningAnotherModule) {
  load(module_block("universal", 1) + module_block("universal", 2) + module_block("legacy", 0));
  // Three modules are attached but there is room for one. The log holds the first module's query
  // alone, so the limit is checked before the next open and not after it.
  EXPECT_EQ(dev_list_modules(kModuleDeviceType, modules, 1), 1);
  EXPECT_EQ(modules[0].id.slot, 1);
  EXPECT_EQ(log(), log_lines(query_log("universal 1")));
  EXPECT_EQ(dev_list_modules(kModuleDeviceType, nullptr, 5), 0);
  // Those 8 lines are the first call's: handle open, type query, the two session requests, boot
  // loader information, descriptor, session close and handle close. The call with a null array
  // added none.
  EXPECT_EQ(log().size(), 8u) << "nothing more opened";
}

// ---------------------------------------------------------------------------------------------------------------
// Opening one chosen module

class OpenModule : public EmulatedBus {
 protected:
  // Taken when the fixture is constructed, before SetUp loads the bus, so the later comparison
  // shows just what the test itself left open.
  const size_t open_before = emu_port_open_devices();
  void SetUp() override {
    EmulatedBus::SetUp();
    // Slot 3 exists on both drivers, so a slot number alone does not identify a module; the driver
    // must be honoured too.
    load(module_block("universal", 0) + module_block("universal", 3) + module_block("legacy", 3));
  }
};

TEST_F(OpenModule, OpensTheChosenModuleAloneWithItsDriversRequestCode) {
  DeviceError status = DEV_INTERNAL_ERROR;
  DeviceHandle h = dev_open_module(ModuleId{DRIVER_LEGACY, 3}, kModuleDeviceType, &status);
  ASSERT_NE(h, kInvalidDeviceHandle);
  EXPECT_EQ(status, DEV_OK);
  EXPECT_EQ(dev_request_code(h), kIoctlLegacyRequest);
  EXPECT_TRUE(boot_open_session(h, nullptr));
  dev_close(h);
  // No session close is expected here: dev_close ends the handle without sending one, so a caller
  // that opened a session has to close it itself.
  EXPECT_EQ(log(), log_lines("legacy 3 handle_open ok\n" + session_open_log("ok", "ok", "legacy 3") +
                             "legacy 3 handle_close ok\n"));

  h = dev_open_module(ModuleId{DRIVER_UNIVERSAL, 3}, kModuleDeviceType, &status);
  ASSERT_NE(h, kInvalidDeviceHandle);
  EXPECT_EQ(dev_request_code(h), kIoctlUniversalRequest);
  dev_close(h);
  // The legacy part above took four lines (open, two session requests, close), so index 4 is where
  // the universal module's lines begin.
  EXPECT_EQ(log_from(4),
            (Lines{"universal 3 handle_open ok", "universal 3 type_query size=80 ok", "universal 3 handle_close ok"}));
}

// Two different refusals: an empty slot gives DEV_CANNOT_OPEN without any open, while an attached
// module of another type has to be opened and asked first, then is closed again and gives
// DEV_INCOMPATIBLE.
TEST_F(OpenModule, MissingOrForeignModuleIsNotOpenedAndNothingElseIs) {
  DeviceError status = DEV_OK;
  EXPECT_EQ(dev_open_module(ModuleId{DRIVER_LEGACY, 0}, kModuleDeviceType, &status), kInvalidDeviceHandle);
  EXPECT_EQ(status, DEV_CANNOT_OPEN);
  EXPECT_TRUE(log().empty());
  EXPECT_EQ(dev_open_module(ModuleId{DRIVER_UNIVERSAL, 0}, 30, &status), kInvalidDeviceHandle);
  EXPECT_EQ(status, DEV_INCOMPATIBLE);
  EXPECT_EQ(log(),
            (Lines{"universal 0 handle_open ok", "universal 0 type_query size=80 ok", "universal 0 handle_close ok"}));
  EXPECT_EQ(emu_port_open_devices(), open_before);
}

TEST_F(OpenModule, DriverOrSlotOutOfRangeOpensNothing) {
  // One driver number past the two known ones, and a slot just below and just above the accepted
  // range. These give DEV_INVALID_PARAMETER, unlike a valid slot with nothing in it.
  for (const ModuleId id : {ModuleId{2, 0}, ModuleId{DRIVER_LEGACY, -1}, ModuleId{DRIVER_LEGACY, 128}}) {
    DeviceError status = DEV_OK;
    EXPECT_EQ(dev_open_module(id, kModuleDeviceType, &status), kInvalidDeviceHandle);
    EXPECT_EQ(status, DEV_INVALID_PARAMETER);
  }
  EXPECT_TRUE(log().empty());
  EXPECT_STREQ(dev_driver_label(DRIVER_UNIVERSAL), "vexousbu");
  EXPECT_STREQ(dev_driver_label(DRIVER_LEGACY), "vexousb");
  // An unknown driver has no label and gives null, so a caller must check before using the result
  // as a string.
  EXPECT_EQ(dev_driver_label(2), nullptr);
}

}  // namespace
