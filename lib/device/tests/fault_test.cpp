// Every fault kind at every request of a query, a read and a write: the code it gives, nothing sent after it,
// nothing left outstanding.
#include <gtest/gtest.h>

#include <cstdlib>

#include "z512/firmware/crc32.h"
#include "emulated_bus.h"
#include "z512/device/transfer.h"

namespace {

using Lines = std::vector<std::string>;

struct Kind {
  const char* name;
  DeviceError code;
};

const Kind kKinds[] = {
    {"hang", DEV_TIMEOUT},        {"fail", DEV_IO_ERROR},   {"refuse", DEV_IO_ERROR},
    {"short", DEV_SIZE_MISMATCH}, {"unplug", DEV_IO_ERROR},
};

std::vector<uint8_t> image_bytes() {
  std::vector<uint8_t> bytes(2500);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i ^ 0x5A);
  return bytes;
}

class Faults : public EmulatedBus {
 protected:
  // Requests of the log, handle lines left out.
  static Lines requests() {
    Lines out;
    for (const std::string& line : log()) {
      if (line.find("handle_") == std::string::npos) out.push_back(line);
    }
    return out;
  }
  static std::string outcome_of(const std::string& line) { return line.substr(line.rfind(' ') + 1); }
};

// The query both programs run: discovery, session, boot loader information, descriptor, session close.
DeviceError run_query() {
  int multiple = 0;
  const DeviceHandle h = dev_discover(kModuleDeviceType, nullptr, &multiple);
  if (h == kInvalidDeviceHandle) return DEV_CANNOT_OPEN;
  DeviceError status = DEV_OK;
  BootromInfo bootrom{};
  FirmwareInfo info{};
  const bool ok = boot_open_session(h, &status) && boot_get_info(h, &bootrom, &status) &&
                  boot_read_firmware_info(h, &info, &status) && boot_close_session(h, &status);
  dev_close(h);
  return ok ? DEV_OK : status;
}

TEST_F(Faults, EveryKindAtEveryRequestOfAQuery) {
  const char* names[] = {"type_query", "session_open", "session_token", "get_info", "read_info", "session_close"};
  for (const Kind& kind : kKinds) {
    for (int n = 1; n <= 6; ++n) {
      SCOPED_TRACE(std::string(kind.name) + " at request " + std::to_string(n));
      load(module_block("universal", 5, std::string("fault = ") + kind.name + " any " + std::to_string(n) + "\n"));
      const DeviceError code = run_query();
      const Lines sent = requests();
      const bool no_data = n == 6 && std::string(kind.name) == "short";  // session close moves nothing
      if (no_data) {
        EXPECT_EQ(code, DEV_OK);
        continue;
      }
      // A failed type query makes the slot no device at all.
      EXPECT_EQ(code, n == 1 ? DEV_CANNOT_OPEN : kind.code);
      ASSERT_EQ(sent.size(), static_cast<size_t>(n)) << "nothing is sent after a failure";
      EXPECT_EQ(sent.back().find(std::string("universal 5 ") + names[n - 1]), 0u) << sent.back();
      EXPECT_EQ(outcome_of(sent.back()), kind.name);
      emu_port_clear();
    }
  }
}

TEST_F(Faults, EveryKindAtEveryBlockOfARead) {
  write_file("fw.bin", image_bytes());
  for (const Kind& kind : kKinds) {
    for (int n = 1; n <= 3; ++n) {
      SCOPED_TRACE(std::string(kind.name) + " at block " + std::to_string(n));
      load(module_block(
          "legacy", 0,
          "flash = fw.bin\nfault = " + std::string(kind.name) + " read_flash " + std::to_string(n) + "\n"));
      const DeviceHandle h = discover();
      BootromInfo bootrom{};
      FirmwareInfo info{};
      ASSERT_TRUE(boot_get_info(h, &bootrom, nullptr));
      ASSERT_TRUE(boot_read_firmware_info(h, &info, nullptr));
      uint8_t* got = nullptr;
      DeviceError status = DEV_OK;
      EXPECT_FALSE(fw_read_from_device(h, &bootrom, &info, &got, nullptr, &status));
      EXPECT_EQ(status, kind.code);
      EXPECT_EQ(got, nullptr);
      const Lines sent = requests();
      ASSERT_EQ(sent.size(), static_cast<size_t>(2 + n));
      EXPECT_EQ(outcome_of(sent.back()), kind.name);
      dev_close(h);
    }
  }
}

TEST_F(Faults, EveryKindAtEveryRequestOfAWrite) {
  const std::vector<uint8_t> image = image_bytes();
  const char* steps[] = {"write_flash 1", "write_flash 2", "write_flash 3", "write_info 1", "read_info 1"};
  for (const Kind& kind : kKinds) {
    for (int n = 1; n <= 5; ++n) {
      SCOPED_TRACE(std::string(kind.name) + " at " + steps[n - 1]);
      load(module_block("legacy", 0, "fault = " + std::string(kind.name) + " " + steps[n - 1] + "\n"));
      const DeviceHandle h = discover();
      BootromInfo bootrom{};
      ASSERT_TRUE(boot_get_info(h, &bootrom, nullptr));
      FirmwareInfo info{0x0105, 0x20090616, 2500, crc32_update(0, image.data(), 2500), 1};
      DeviceError status = DEV_OK;
      uint32_t pages_written = 99;
      EXPECT_FALSE(fw_write_to_device(h, &bootrom, &info, image.data(), nullptr, &status, &pages_written));
      EXPECT_EQ(status, kind.code);
      // Only the pages the module took count: those before the faulty one, or all three before the descriptor.
      EXPECT_EQ(pages_written, n <= 3 ? static_cast<uint32_t>(n - 1) : 3u);
      const Lines sent = requests();
      ASSERT_EQ(sent.size(), static_cast<size_t>(1 + n));
      EXPECT_EQ(outcome_of(sent.back()), kind.name);
      // A request hit by a fault changes nothing: a failed descriptor write stores nothing.
      if (n == 4) {
        EXPECT_EQ(emu_port_module(EMU_DRIVER_LEGACY, 0)->descriptor.size, 0u);
      }
      dev_close(h);
    }
  }
}

// After a timeout the handle stays usable: the next request goes through.
TEST_F(Faults, HandleUsableAfterATimeout) {
  load(module_block("legacy", 0, "fault = hang get_info 1\n"));
  const DeviceHandle h = discover();
  BootromInfo bootrom{};
  DeviceError status = DEV_OK;
  EXPECT_FALSE(boot_get_info(h, &bootrom, &status));
  EXPECT_EQ(status, DEV_TIMEOUT);
  EXPECT_TRUE(boot_get_info(h, &bootrom, &status));
  EXPECT_EQ(status, DEV_OK);
  EXPECT_STREQ(bootrom.device_name, "Z512");
  dev_close(h);
}

// The Nth occurrence counts every request of that name, whatever its outcome.
TEST_F(Faults, OccurrencesCountFailedRequestsToo) {
  load(module_block("legacy", 0, "fault = fail get_info 1\nfault = short get_info 2\n"));
  const DeviceHandle h = discover();
  BootromInfo bootrom{};
  DeviceError s1 = DEV_OK, s2 = DEV_OK, s3 = DEV_INTERNAL_ERROR;
  boot_get_info(h, &bootrom, &s1);
  boot_get_info(h, &bootrom, &s2);
  boot_get_info(h, &bootrom, &s3);
  EXPECT_EQ(s1, DEV_IO_ERROR);
  EXPECT_EQ(s2, DEV_SIZE_MISMATCH);
  EXPECT_EQ(s3, DEV_OK);
  dev_close(h);
}

}  // namespace
