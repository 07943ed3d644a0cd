// The in-process port as programs meet it: the scenario from the environment, the state saved at exit, and a
// broken scenario that leaves the bus as it was.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>

#include "z512/device/bootloader.h"
#include "z512/device/device.h"
#include "z512/device/device_lock.h"
#include "z512/device/platform.h"
#include "z512/device/wire.h"
#include "z512/emulator/emulator_port.h"
#include "z512/testing/files.h"
#include "z512/testing/request_log.h"

namespace {

std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class Port : public ::testing::Test {
 protected:
  TempDir temp;
  const std::string folder = temp.path().string();
  void TearDown() override { emu_port_clear(); }
  void load(const std::string& scenario) {
    std::ofstream(folder + "/bus.txt") << scenario;
    std::string error;
    ASSERT_TRUE(emu_port_load(folder + "/bus.txt", &error)) << error;
  }
};

using Clock = std::chrono::steady_clock;

long long elapsed_ms(Clock::time_point since) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count();
}

std::string outcome_of(const std::string& line) {
  return line.substr(line.rfind(' ') + 1);
}

TEST_F(Port, NativeProgramFindsAndTalksToTheScenarioModules) {
  std::ofstream(folder + "/bus.txt") << "[module]\ndriver = universal\nslot = 5\nname = Z512\n"
                                        "bootrom_version = 0x0102\n";
  const std::string command = "Z512_EMULATOR='" + folder + "/bus.txt' Z512_EMULATOR_OUT='" + folder +
                              "/out' '" Z512_PORT_DEMO "' > '" + folder + "/stdout.txt'";
  ASSERT_EQ(std::system(command.c_str()), 0) << read_text(folder + "/stdout.txt");
  EXPECT_EQ(read_text(folder + "/stdout.txt"), "found vexousbu 5\nZ512 bootrom 0x0102 firmware size 0\n");
  EXPECT_EQ(read_text(folder + "/out/requests.log"),
            connect_log() + request_line("write_flash", 0, 0, 0x0100, 4) + disconnect_log());
  EXPECT_EQ(read_text(folder + "/out/universal-5.info"),
            "version=0x00000000 date=0x00000000 size=0 crc32=0x00000000 mode=0x00000000\n");
  std::string expected_flash(262144, '\xFF');
  expected_flash.replace(0, 4, "\x01\x02\x03\x04");
  EXPECT_EQ(read_text(folder + "/out/universal-5.flash"), expected_flash);
}

TEST_F(Port, WithoutAScenarioTheBusIsEmpty) {
  const std::string command =
      "env -u Z512_EMULATOR -u Z512_EMULATOR_OUT '" Z512_PORT_DEMO "' > '" + folder + "/stdout.txt'";
  EXPECT_NE(std::system(command.c_str()), 0);
  EXPECT_EQ(read_text(folder + "/stdout.txt"), "no module\n");
}

TEST_F(Port, BrokenScenarioIsReportedAndChangesNothing) {
  std::ofstream(folder + "/good.txt") << "[module]\ndriver = legacy\nslot = 3\n";
  std::ofstream(folder + "/bad.txt") << "[module]\ndriver = legacy\nslot = 4\nfault = hang nothing\n";
  std::string error;
  ASSERT_TRUE(emu_port_load(folder + "/good.txt", &error));
  EXPECT_FALSE(emu_port_load(folder + "/bad.txt", &error));
  EXPECT_EQ(error, folder + "/bad.txt:4: no fault can hit request 'nothing'");
  EXPECT_NE(emu_port_module(EMU_DRIVER_LEGACY, 3), nullptr);
  EXPECT_EQ(emu_port_module(EMU_DRIVER_LEGACY, 4), nullptr);

  // Programs hear about it on the error stream, and find no module.
  const std::string command = "Z512_EMULATOR='" + folder + "/bad.txt' '" Z512_PORT_DEMO "' > '" + folder +
                              "/stdout.txt' 2> '" + folder + "/stderr.txt'";
  EXPECT_NE(std::system(command.c_str()), 0);
  EXPECT_EQ(read_text(folder + "/stderr.txt"),
            "z512 emulator: " + folder + "/bad.txt:4: no fault can hit request 'nothing'\n");
}

TEST_F(Port, DeviceNamesOpenOnlyInTheirExactForm) {
  std::ofstream(folder + "/bus.txt") << "[module]\ndriver = universal\nslot = 7\n";
  std::string error;
  ASSERT_TRUE(emu_port_load(folder + "/bus.txt", &error));
  DeviceError status = DEV_OK;
  const DeviceHandle h = dev_open(ModuleId{DRIVER_UNIVERSAL, 7}, kModuleDeviceType, &status);
  EXPECT_NE(h, kInvalidDeviceHandle);
  dev_close(h);
  EXPECT_EQ(dev_open(ModuleId{DRIVER_LEGACY, 7}, kModuleDeviceType, &status), kInvalidDeviceHandle)
      << "\\\\.\\VexoUsb7 is another object";
  EXPECT_EQ(status, DEV_CANNOT_OPEN);
  EXPECT_EQ(emu_port_open_devices(), 0u);
}

// A request to a module with latency, waited for long enough: it really takes that long, then ends as the
// module answered it. A refusal is still at once, and a hang still never ends by itself.
struct LateCase {
  const char* fault;
  DeviceError code;
  const char* outcome;
  bool completes;  // after the latency
};

const LateCase kLateCases[] = {
    {"", DEV_OK, "ok", true},
    {"fault = fail get_info 1", DEV_IO_ERROR, "fail", true},
    {"fault = short get_info 1", DEV_SIZE_MISMATCH, "short", true},
    {"fault = unplug get_info 1", DEV_IO_ERROR, "unplug", true},
    {"fault = refuse get_info 1", DEV_IO_ERROR, "refuse", false},
    {"fault = hang get_info 1", DEV_TIMEOUT, "hang", false},
};

TEST_F(Port, LatencyWithinTheWaitDelaysEveryOutcome) {
  constexpr int kLatency = 30;
  for (const LateCase& c : kLateCases) {
    SCOPED_TRACE(c.outcome);
    load("[module]\ndriver = legacy\nslot = 3\nname = LATE\nlatency = " + std::to_string(kLatency) + "\n" + c.fault +
         "\n");
    DeviceError status = DEV_INTERNAL_ERROR;
    const DeviceHandle h = dev_open(ModuleId{DRIVER_LEGACY, 3}, kModuleDeviceType, &status);
    ASSERT_NE(h, kInvalidDeviceHandle) << status;
    BootromInfo bootrom{};
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(boot_get_info(h, &bootrom, &status) != 0, c.code == DEV_OK);
    const long long took = elapsed_ms(start);
    EXPECT_EQ(status, c.code);
    if (c.completes) {
      EXPECT_GE(took, kLatency);
    }
    if (c.code == DEV_OK) {
      EXPECT_STREQ(bootrom.device_name, "LATE");
    }
    const std::vector<std::string> log = emu_port_log();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(outcome_of(log.back()), c.outcome);
    EXPECT_EQ(emu_port_outstanding_requests(), 0u);
    EXPECT_EQ(emu_port_open_events(), 0u);
    dev_close(h);
  }
}

// A wait shorter than the latency times out at once and the request ends as cancelled, but the module acted
// on it when it arrived: the written block stays written. A read cut off so leaves the caller's buffer alone.
TEST_F(Port, LatencyBeyondTheWaitTimesOutYetTheModuleActed) {
  load("[module]\ndriver = legacy\nslot = 3\nlatency = 50\n");
  DeviceError status = DEV_OK;
  const DeviceHandle h = dev_open(ModuleId{DRIVER_LEGACY, 3}, kModuleDeviceType, &status);
  ASSERT_NE(h, kInvalidDeviceHandle) << status;
  dev_set_timeout(h, 20);
  const uint8_t block[4] = {1, 2, 3, 4};
  EXPECT_FALSE(boot_write_flash(h, block, 0x400, sizeof block, &status));
  EXPECT_EQ(status, DEV_TIMEOUT);
  const EmuModule* module = emu_port_module(EMU_DRIVER_LEGACY, 3);
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(std::memcmp(module->flash + 0x400, block, sizeof block), 0);
  uint8_t back[4] = {0xEE, 0xEE, 0xEE, 0xEE};
  EXPECT_FALSE(boot_read_flash(h, back, 0x400, sizeof back, &status));
  EXPECT_EQ(status, DEV_TIMEOUT);
  EXPECT_EQ(back[0], 0xEE);
  EXPECT_EQ(back[3], 0xEE);
  EXPECT_EQ(emu_port_outstanding_requests(), 0u);
  EXPECT_EQ(emu_port_open_events(), 0u);

  // The handle serves the next request once the wait is long enough.
  dev_set_timeout(h, kRequestTimeoutMs);
  EXPECT_TRUE(boot_read_flash(h, back, 0x400, sizeof back, &status)) << status;
  EXPECT_EQ(std::memcmp(back, block, sizeof block), 0);
  dev_close(h);
  const std::vector<std::string> log = emu_port_log();
  ASSERT_EQ(log.size(), 5u);
  EXPECT_EQ(log[1], "legacy 3 write_flash dir=0 value=0x0400 index=0x0100 size=4 ok");
  EXPECT_EQ(log[2], "legacy 3 read_flash dir=1 value=0x0400 index=0x0300 size=4 ok");
}

// The seam itself: a late request is running until its time (its data not yet delivered), and a wait for its
// end takes until then.
TEST_F(Port, LateRequestRunsUntilItsTimeThenDeliversItsData) {
  load("[module]\ndriver = legacy\nslot = 3\nname = LATE\nlatency = 40\n");
  const PlatformHandle h = platform_table.open_device_w(L"\\\\.\\VexoUsb3");
  ASSERT_NE(h, kPlatformInvalidHandle);
  PlatformOverlapped record{};
  record.event = platform_table.create_event();
  const uint8_t get_info[8] = {1, 0, 15, 0, 0, 0, 0x00, 0x01};
  uint8_t reply[16];
  std::memset(reply, 0xEE, sizeof reply);
  uint32_t bytes = 99;
  const Clock::time_point start = Clock::now();
  EXPECT_FALSE(platform_table.device_io_control(h, 0x220012, get_info, 8, reply, 16, &bytes, &record));
  EXPECT_EQ(platform_table.last_error(), kPlatformErrorIoPending);
  EXPECT_EQ(platform_table.wait(record.event, 0), kPlatformWaitTimeout);
  EXPECT_FALSE(platform_table.overlapped_result(h, &record, &bytes, 0));
  EXPECT_EQ(platform_table.last_error(), kPlatformErrorIoIncomplete);
  EXPECT_EQ(reply[8], 0xEE) << "the reply arrives with the completion";
  EXPECT_TRUE(platform_table.overlapped_result(h, &record, &bytes, 1));
  EXPECT_GE(elapsed_ms(start), 40);
  EXPECT_EQ(bytes, 16u);
  EXPECT_EQ(std::memcmp(reply + 8, "LATE", 4), 0);
  EXPECT_EQ(platform_table.wait(record.event, 0), kPlatformWaitObject0);
  EXPECT_EQ(emu_port_outstanding_requests(), 0u);
  platform_table.close(record.event);
  platform_table.close(h);
}

// In-process there is no other program: the named mutex is the one program's at once, taken as often as it is
// released, and gone with its last handle.
TEST_F(Port, NamedMutexIsTheOneProgramsAndEndsWithItsHandles) {
  const PlatformHandle first = platform_table.open_mutex(L"Global\\Test");
  const PlatformHandle second = platform_table.open_mutex(L"Global\\Test");
  ASSERT_NE(first, kPlatformNoHandle);
  ASSERT_NE(second, first);
  EXPECT_EQ(emu_port_open_mutexes(), 2u);
  EXPECT_EQ(platform_table.wait(first, 0), kPlatformWaitObject0);
  EXPECT_EQ(platform_table.wait(second, 0), kPlatformWaitObject0);
  EXPECT_TRUE(platform_table.release_mutex(second));
  EXPECT_TRUE(platform_table.release_mutex(first));
  EXPECT_FALSE(platform_table.release_mutex(first)) << "released as often as it was taken";
  EXPECT_TRUE(platform_table.close(first));
  EXPECT_TRUE(platform_table.close(second));
  EXPECT_EQ(emu_port_open_mutexes(), 0u);
  EXPECT_FALSE(platform_table.release_mutex(second)) << "a closed handle";

  // What the programs do with it leaves nothing behind.
  const DeviceLock lock = dev_lock_module(ModuleId{DRIVER_UNIVERSAL, 3}, kDeviceLockWaitMs, nullptr);
  EXPECT_NE(lock, kNoDeviceLock);
  EXPECT_EQ(dev_unlock(lock), 1);
  EXPECT_EQ(emu_port_open_mutexes(), 0u);
}

}  // namespace
