// Finding the one attached module: order of drivers and slots, reports, duplicates, type checks.
#include <gtest/gtest.h>

#include "z512/device/bootloader.h"
#include "emulated_bus.h"
#include "z512/device/wire.h"

namespace {

using Lines = std::vector<std::string>;

// Global because the report callback is a plain function without a context argument; run() empties
// it before each discovery.
std::vector<std::string> reports;
void record_report(const char* label, int slot) {
  reports.push_back(std::string(label) + " " + std::to_string(slot));
}

class Discovery : public EmulatedBus {
 protected:
  // Both start at -1, so a 0 seen by a test must have been written by dev_discover.
  int multiple = -1;
  int in_use = -1;
  // Clears the reports first, since a test may run discovery twice and expects only the latest
  // run's lines. The caller closes the handle it gets.
  DeviceHandle run() {
    reports.clear();
    return dev_discover(kModuleDeviceType, record_report, &multiple, &in_use);
  }
};

TEST_F(Discovery, OneModuleOnTheUniversalDriver) {
  load(module_block("universal", 5));
  const DeviceHandle h = run();
  ASSERT_NE(h, kInvalidDeviceHandle);
  EXPECT_EQ(multiple, 0);
  EXPECT_EQ(in_use, 0);
  EXPECT_EQ(reports, Lines{"vexousbu 5"});
  EXPECT_EQ(dev_module_id(h).driver, uint32_t{DRIVER_UNIVERSAL});
  EXPECT_EQ(dev_module_id(h).slot, 5);
  EXPECT_EQ(dev_request_code(h), kIoctlUniversalRequest);
  // Read before dev_close, so no handle_close line is expected yet.
  EXPECT_EQ(log(), (Lines{"universal 5 handle_open ok", "universal 5 type_query size=80 ok"}));
  dev_close(h);
}

// The session request comes straight after handle_open in the log, with no type_query between
// them. It also shows that the handle works with the legacy request code.
TEST_F(Discovery, LegacyModuleIsNeverSentTheTypeQuery) {
  load(module_block("legacy", 127));
  const DeviceHandle h = run();
  ASSERT_NE(h, kInvalidDeviceHandle);
  EXPECT_EQ(reports, Lines{"vexousb 127"});
  EXPECT_EQ(dev_request_code(h), kIoctlLegacyRequest);
  EXPECT_TRUE(boot_close_session(h, nullptr));
  EXPECT_EQ(log(),
            (Lines{"legacy 127 handle_open ok", "legacy 127 session_close dir=0 value=0x0000 index=0x0300 size=0 ok"}));
  dev_close(h);
}

// The scan ends at the second match: both modules are reported and then closed, newest first, and
// the legacy module at slot 1 is never opened.
TEST_F(Discovery, SecondModuleOnTheSameDriverClosesBothSecondFirst) {
  load(module_block("universal", 3) + module_block("universal", 70) + module_block("legacy", 1));
  EXPECT_EQ(run(), kInvalidDeviceHandle);
  EXPECT_EQ(multiple, 1);
  EXPECT_EQ(reports, (Lines{"vexousbu 3", "vexousbu 70"}));
  EXPECT_EQ(log(), (Lines{"universal 3 handle_open ok", "universal 3 type_query size=80 ok",
                          "universal 70 handle_open ok", "universal 70 type_query size=80 ok",
                          "universal 70 handle_close ok", "universal 3 handle_close ok"}));
  // A refusal must not leave either handle open, as the caller gets none to close.
  EXPECT_EQ(emu_port_open_devices(), 0u);
}

// The legacy module comes first in the scenario and has the lower slot, yet the universal driver
// is searched first. Two modules on different drivers do not count as multiple.
TEST_F(Discovery, OneModulePerDriverTakesTheUniversalOneAndNeverScansLegacy) {
  load(module_block("legacy", 0) + module_block("universal", 127));
  const DeviceHandle h = run();
  ASSERT_NE(h, kInvalidDeviceHandle);
  EXPECT_EQ(multiple, 0);
  EXPECT_EQ(reports, Lines{"vexousbu 127"});
  EXPECT_EQ(log(), (Lines{"universal 127 handle_open ok", "universal 127 type_query size=80 ok"}));
  dev_close(h);
}

// A module of another type, one that never answers and one that answers short are each closed
// before the next slot is tried. None is reported or counted, and the search goes on to the legacy
// driver.
TEST_F(Discovery, WrongTypeOrSilentTypeQueryCountsAsNoDevice) {
  load(module_block("universal", 2, "type = 30\n") + module_block("universal", 9, "fault = hang type_query\n") +
       module_block("universal", 11, "fault = short type_query\n") + module_block("legacy", 6));
  const DeviceHandle h = run();
  ASSERT_NE(h, kInvalidDeviceHandle);
  EXPECT_EQ(reports, Lines{"vexousb 6"});
  EXPECT_EQ(log(),
            (Lines{"universal 2 handle_open ok", "universal 2 type_query size=80 ok", "universal 2 handle_close ok",
                   "universal 9 handle_open ok", "universal 9 type_query size=80 hang", "universal 9 handle_close ok",
                   "universal 11 handle_open ok", "universal 11 type_query size=80 short",
                   "universal 11 handle_close ok", "legacy 6 handle_open ok"}));
  dev_close(h);

  // Opened by driver and slot, the reasons differ: slot 2 answers with another type and is
  // incompatible, while slot 4 is empty and cannot be opened. Asking for type 30 opens slot 2.
  DeviceError status = DEV_OK;
  EXPECT_EQ(dev_open(ModuleId{DRIVER_UNIVERSAL, 2}, kModuleDeviceType, &status), kInvalidDeviceHandle);
  EXPECT_EQ(status, DEV_INCOMPATIBLE);
  const DeviceHandle other = dev_open(ModuleId{DRIVER_UNIVERSAL, 2}, 30, &status);
  EXPECT_NE(other, kInvalidDeviceHandle);  // it is just another type of module
  EXPECT_EQ(status, DEV_OK);
  dev_close(other);
  EXPECT_EQ(dev_open(ModuleId{DRIVER_UNIVERSAL, 4}, kModuleDeviceType, &status), kInvalidDeviceHandle);
  EXPECT_EQ(status, DEV_CANNOT_OPEN);
}

// Both counts must be written as 0 even when nothing is found.
TEST_F(Discovery, EmptyBusFindsNothing) {
  load("");
  EXPECT_EQ(run(), kInvalidDeviceHandle);
  EXPECT_EQ(multiple, 0);
  EXPECT_EQ(in_use, 0);
  EXPECT_TRUE(reports.empty());
  EXPECT_TRUE(log().empty()) << "opening an empty slot is not logged";
}

// The module disappears during the first session step, which ends as an I/O error, and the handle
// must still be closed. The second search tries slot 8 again and logs the failed open, unlike a
// slot that was empty from the start.
TEST_F(Discovery, UnpluggedModuleNoLongerOpens) {
  load(module_block("legacy", 8, "fault = unplug session_open\n"));
  const DeviceHandle h = run();
  ASSERT_NE(h, kInvalidDeviceHandle);
  DeviceError status = DEV_OK;
  EXPECT_FALSE(boot_open_session(h, &status));
  EXPECT_EQ(status, DEV_IO_ERROR);
  dev_close(h);
  EXPECT_EQ(run(), kInvalidDeviceHandle);
  EXPECT_EQ(log(),
            (Lines{"legacy 8 handle_open ok", "legacy 8 session_open dir=1 value=0x0000 index=0x0000 size=8 unplug",
                   "legacy 8 handle_close ok", "legacy 8 handle_open unplug"}));
}

}  // namespace
