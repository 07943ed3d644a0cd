// The device library over kernel32, against the emulator driver: the transport's branches that a driver can
// produce, discovery over real device names, the request log of a whole query, and threads on two modules at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "driver_bus.h"
#include "z512/device/bootloader.h"
#include "z512/device/device.h"
#include "z512/device/module_list.h"
#include "z512/device/wire.h"
#include "z512/testing/request_log.h"

namespace {

// Filled by report while dev_discover runs and emptied by discover before each run, so it holds
// the modules reported by the latest discovery, in order.
std::vector<std::string> g_reports;
void report(const char* label, int slot) {
  g_reports.push_back(std::string(label) + " " + std::to_string(slot));
}

DeviceHandle discover(int* multiple) {
  g_reports.clear();
  return dev_discover(kModuleDeviceType, report, multiple);
}

TEST(DeviceLibraryOverDriver, QueryLeavesTheLogOfTheContract) {
  load_scenario("[module]\ndriver = universal\nslot = 5\n");
  // Starts at 1 so that the check for 0 below proves that discovery wrote the flag itself.
  int multiple = 1;
  const DeviceHandle h = discover(&multiple);
  ASSERT_NE(h, kInvalidDeviceHandle);
  EXPECT_EQ(multiple, 0);
  EXPECT_EQ(g_reports, std::vector<std::string>{"vexousbu 5"});
  DeviceError status = DEV_INTERNAL_ERROR;
  BootromInfo bootrom;
  FirmwareInfo info;
  EXPECT_TRUE(boot_open_session(h, &status)) << status;
  EXPECT_TRUE(boot_get_info(h, &bootrom, &status)) << status;
  EXPECT_TRUE(boot_read_firmware_info(h, &info, &status)) << status;
  EXPECT_TRUE(boot_close_session(h, &status)) << status;
  dev_close(h);
  EXPECT_STREQ(bootrom.device_name, "Z512");
  EXPECT_EQ(bootrom.page_size, 1024);
  // The expected text is the connect log followed by the disconnect log. The handle is closed
  // before the log is read, because the closing has to be in it too.
  EXPECT_EQ(log_lines(), log_lines(connect_log() + disconnect_log()));
}

// Each branch of dev_ioctl that the driver can produce, on a request with data; the handle stays usable.
struct TransportCase {
  // One line of scenario text, placed in the module's section after its slot. The number at its
  // end picks which request of that kind is hit: with 1 the first get_info fails and the second is
  // served.
  const char* fault;
  // Applies to the faulted request alone; the test puts the normal timeout back before the second
  // one.
  uint32_t timeout_ms;
  DeviceError expected;
};

class TransportOverDriver : public ::testing::TestWithParam<TransportCase> {};

TEST_P(TransportOverDriver, ReportsTheBranchAndKeepsTheHandle) {
  const TransportCase& c = GetParam();
  load_scenario(std::string("[module]\ndriver = legacy\nslot = 3\n") + c.fault + "\n");
  DeviceError status = DEV_OK;
  const DeviceHandle h = dev_open(ModuleId{DRIVER_LEGACY, 3}, kModuleDeviceType, &status);
  ASSERT_NE(h, kInvalidDeviceHandle) << status;
  // The hang case depends on this: the driver holds a hung request until it is cancelled, so the
  // call comes back through its own timeout.
  dev_set_timeout(h, c.timeout_ms);
  BootromInfo bootrom;
  EXPECT_FALSE(boot_get_info(h, &bootrom, &status));
  EXPECT_EQ(status, c.expected);
  dev_set_timeout(h, kRequestTimeoutMs);
  EXPECT_TRUE(boot_get_info(h, &bootrom, &status)) << status;
  EXPECT_STREQ(bootrom.device_name, "Z512");
  dev_close(h);
}

// Refuse and fail end with different statuses in the driver, but the library reports both as
// DEV_IO_ERROR. A short reply is a successful completion with too few bytes, so it shows up as a
// size mismatch. The hang case gets 250 ms to keep the test quick.
INSTANTIATE_TEST_SUITE_P(Branches, TransportOverDriver,
                         ::testing::Values(
                             TransportCase{"fault = refuse get_info 1", kRequestTimeoutMs, DEV_IO_ERROR},
                             TransportCase{"fault = fail get_info 1", kRequestTimeoutMs, DEV_IO_ERROR},
                             TransportCase{"fault = short get_info 1", kRequestTimeoutMs, DEV_SIZE_MISMATCH},
                             TransportCase{"fault = hang get_info 1", 250, DEV_TIMEOUT}));

TEST(DeviceLibraryOverDriver, ReadsBackWhatItWroteToFlash) {
  load_scenario("[module]\ndriver = universal\nslot = 9\n");
  int multiple = 0;
  const DeviceHandle h = discover(&multiple);
  ASSERT_NE(h, kInvalidDeviceHandle);
  std::vector<uint8_t> block(1024), back(1024, 0);
  // The pattern wraps within a byte: i = 0 gives 1, i = 36 gives 253, and i = 37 gives 260, stored
  // as 4. Neighbouring bytes differ, so data shifted by a byte would not compare equal.
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(i * 7 + 1);
  DeviceError status = DEV_OK;
  // Masking off the low ten bits rounds the address down to a multiple of 1024: 0x012345 becomes
  // 0x012000, the offset looked up in the saved flash below.
  EXPECT_TRUE(boot_write_flash(h, block.data(), 0x012345 & ~0x3FF, 1024, &status)) << status;
  EXPECT_TRUE(boot_read_flash(h, back.data(), 0x012345 & ~0x3FF, 1024, &status)) << status;
  EXPECT_EQ(back, block);
  // Past the end of flash (256 KiB): fails and changes nothing.
  EXPECT_FALSE(boot_write_flash(h, block.data(), 0x40000 - 512, 1024, &status));
  EXPECT_EQ(status, DEV_IO_ERROR);
  dev_close(h);
  const SavedBus bus = bus_state();
  ASSERT_EQ(bus.modules.size(), 1u);
  // Looks at the flash in the driver's own state, so a write and a read that went wrong in the
  // same way would still be noticed.
  EXPECT_TRUE(std::equal(block.begin(), block.end(), bus.modules[0].flash.begin() + 0x12000));
  // The refused block would have started at 0x3FE00, and its first half would still have fitted.
  // Its first byte is 1, so 0xFF here shows that not even that part was begun.
  EXPECT_EQ(bus.modules[0].flash[0x40000 - 512], 0xFF);
}

// A corrupt write succeeds for the caller, with or without latency, and flash holds the block with its first
// byte inverted.
TEST(DeviceLibraryOverDriver, CorruptWriteSucceedsButFlashHoldsItsFirstByteInverted) {
  // The two values take different paths in the driver: with 0 the core works on the caller's
  // mapped buffer, with 5 on a copy kept in the delayed record. The corruption has to come out the
  // same on both.
  for (const char* latency : {"0", "5"}) {
    SCOPED_TRACE(latency);
    load_scenario(std::string("[module]\ndriver = universal\nslot = 9\nfault = corrupt write_flash 2\nlatency = ") +
                  latency + "\n");
    int multiple = 0;
    const DeviceHandle h = discover(&multiple);
    ASSERT_NE(h, kInvalidDeviceHandle);
    // 0x3C inverted is 0xC3, the value expected in the first byte read back.
    std::vector<uint8_t> block(1024, 0x3C), back(1024, 0);
    DeviceError status = DEV_IO_ERROR;
    // The fault names the second write_flash, so this first write uses up the count and the one to
    // 0x0400 is corrupted.
    EXPECT_TRUE(boot_write_flash(h, block.data(), 0x0000, 1024, &status)) << status;
    EXPECT_TRUE(boot_write_flash(h, block.data(), 0x0400, 1024, &status)) << status;
    EXPECT_TRUE(boot_read_flash(h, back.data(), 0x0400, 1024, &status)) << status;
    dev_close(h);
    EXPECT_EQ(back[0], 0xC3);
    EXPECT_TRUE(std::equal(block.begin() + 1, block.end(), back.begin() + 1));
    const auto lines = log_lines();
    ASSERT_GE(lines.size(), 3u);
    // Counted from the end of the log: the last line is the closing of the handle, before it comes
    // the read, and before that the corrupted write.
    EXPECT_EQ(lines[lines.size() - 3], "universal 9 write_flash dir=0 value=0x0400 index=0x0100 size=1024 corrupt");
  }
}

// The read_info request pulls the module out. Requests on the handle that is still open then fail
// and are logged as unplug, and closing that handle is logged as usual.
TEST(DeviceLibraryOverDriver, UnpluggedModuleFailsAndNoLongerOpens) {
  load_scenario("[module]\ndriver = legacy\nslot = 3\nfault = unplug read_info 1\n");
  int multiple = 0;
  const DeviceHandle h = discover(&multiple);
  ASSERT_NE(h, kInvalidDeviceHandle);
  DeviceError status = DEV_OK;
  BootromInfo bootrom;
  FirmwareInfo info;
  EXPECT_TRUE(boot_get_info(h, &bootrom, &status));
  EXPECT_FALSE(boot_read_firmware_info(h, &info, &status));
  EXPECT_EQ(status, DEV_IO_ERROR);
  EXPECT_FALSE(boot_get_info(h, &bootrom, &status));
  EXPECT_EQ(status, DEV_IO_ERROR);
  dev_close(h);
  // The driver unlinked the device's name when the module was unplugged, so the open fails by
  // name. It adds nothing to the log, whose last line is still the close before it.
  EXPECT_EQ(dev_open(ModuleId{DRIVER_LEGACY, 3}, kModuleDeviceType, &status), kInvalidDeviceHandle);
  EXPECT_EQ(status, DEV_CANNOT_OPEN);
  const auto lines = log_lines();
  // Stops the test on a short log, where the unsigned size minus 3 would wrap round to a huge
  // index.
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[lines.size() - 3], "legacy 3 read_info dir=1 value=0x0000 index=0x0200 size=20 unplug");
  EXPECT_EQ(lines[lines.size() - 2], "legacy 3 get_info dir=1 value=0x0000 index=0x0100 size=16 unplug");
  EXPECT_EQ(lines.back(), "legacy 3 handle_close ok");
}

struct DiscoveryCase {
  const char* scenario;
  bool found;
  bool multiple;
  // The expected calls of report in order, each as label, space and slot.
  std::vector<std::string> reports;
};

class DiscoveryOverDriver : public ::testing::TestWithParam<DiscoveryCase> {};

TEST_P(DiscoveryOverDriver, FindsTheOneModule) {
  const DiscoveryCase& c = GetParam();
  load_scenario(c.scenario);
  int multiple = 0;
  const DeviceHandle h = discover(&multiple);
  EXPECT_EQ(h != kInvalidDeviceHandle, c.found);
  EXPECT_EQ(multiple != 0, c.multiple);
  EXPECT_EQ(g_reports, c.reports);
  if (h != kInvalidDeviceHandle) dev_close(h);
}

// A module of another type is neither found nor reported. Two matching universal modules give no
// handle, set multiple and are both reported. When a universal and a legacy module both match, the
// universal one is taken and the legacy one is not reported.
INSTANTIATE_TEST_SUITE_P(
    Buses, DiscoveryOverDriver,
    ::testing::Values(DiscoveryCase{"", false, false, {}},
                      DiscoveryCase{"[module]\ndriver = legacy\nslot = 127\n", true, false, {"vexousb 127"}},
                      DiscoveryCase{"[module]\ndriver = universal\nslot = 4\ntype = 30\n", false, false, {}},
                      DiscoveryCase{
                          "[module]\ndriver = universal\nslot = 4\ntype = 30\n[module]\ndriver = legacy\nslot = 0\n",
                          true,
                          false,
                          {"vexousb 0"}},
                      DiscoveryCase{"[module]\ndriver = universal\nslot = 2\n[module]\ndriver = universal\nslot = 9\n",
                                    false,
                                    true,
                                    {"vexousbu 2", "vexousbu 9"}},
                      DiscoveryCase{"[module]\ndriver = universal\nslot = 2\n[module]\ndriver = legacy\nslot = 9\n",
                                    true,
                                    false,
                                    {"vexousbu 2"}}));

// Two threads, each on its own module of either driver: a module that answers late keeps only its own thread
// waiting, so the other module's whole query is answered while the late request is still out; each module's log
// is its own query. The locks are the system's named mutexes.
TEST(DeviceLibraryOverDriver, ALateModuleHoldsBackOnlyItsOwnRequests) {
  // The 1500 ms must leave the fast thread time to notice the late request and finish its whole
  // query; the order checked at the end depends on that margin.
  load_scenario("[module]\ndriver = universal\nslot = 1\nlatency = 1500\n[module]\ndriver = legacy\nslot = 2\n");
  std::mutex order_lock;
  std::vector<std::string> order;
  const auto done = [&](const std::string& who) {
    const std::lock_guard<std::mutex> guard(order_lock);
    order.push_back(who);
  };
  std::thread slow([&] {
    const DeviceHandle h = dev_open_module(ModuleId{DRIVER_UNIVERSAL, 1}, kModuleDeviceType, nullptr);
    ASSERT_NE(h, kInvalidDeviceHandle);
    // Longer than the latency, so that the late answer is waited for instead of timing out.
    dev_set_timeout(h, 5000);
    BootromInfo bootrom{};
    EXPECT_TRUE(boot_get_info(h, &bootrom, nullptr));
    done("slow");
    dev_close(h);
  });
  std::thread fast([&] {
    // The driver lets the core act on and log a request before it delays the completion. Once this
    // line is in the log, the slow request has been sent and its 1500 ms are running.
    const std::string late = "universal 1 get_info dir=1 value=0x0000 index=0x0100 size=16 ok";
    for (auto lines = log_lines(); std::find(lines.begin(), lines.end(), late) == lines.end(); lines = log_lines()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const DeviceHandle h = dev_open_module(ModuleId{DRIVER_LEGACY, 2}, kModuleDeviceType, nullptr);
    ASSERT_NE(h, kInvalidDeviceHandle);
    ModuleEntry entry{};
    EXPECT_TRUE(dev_query_module(h, nullptr, &entry));
    done("fast");
    dev_close(h);
  });
  slow.join();
  fast.join();
  // Both threads are joined by now, so order is read without its lock.
  EXPECT_EQ(order, (std::vector<std::string>{"fast", "slow"}));
  std::vector<std::string> legacy;
  for (const std::string& line : log_lines()) {
    // With position 0, rfind tests for a prefix. The space after the slot keeps a slot such as 20
    // from matching.
    if (line.rfind("legacy 2 ", 0) == 0) legacy.push_back(line);
  }
  EXPECT_EQ(legacy, log_lines(query_log("legacy 2")));
}

}  // namespace
