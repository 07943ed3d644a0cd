// z512fwtool: query, dump or update the firmware of the one Z512 module attached.
#include <cstdio>

#include "z512/device/bootloader.h"
#include "command_line.h"
#include "commands.h"
#include "console_io.h"
#include "z512/device/device_lock.h"
#include "dll_search.h"
#include "status_texts.h"

namespace {

constexpr int kVersionMajor = 1;
constexpr int kVersionMinor = 0;
constexpr uint32_t kRequestTimeoutMs = 2000;
constexpr int32_t kModuleDeviceType = 31;

void report_found(const char* label, int slot) {
  std::printf("Device found in %s slot %d\n", label, slot);
}

// Only the one program on the machine that holds the lock talks to modules; this one holds it for its whole run
// (on the fatal paths the system lets go of it when the process ends).
DeviceLock take_device_lock() {
  DeviceLockStatus status = DEV_LOCK_OK;
  const DeviceLock lock = dev_lock(kDeviceLockName, kDeviceLockWaitMs, &status);
  if (lock == kNoDeviceLock) {
    con_abort(status == DEV_LOCK_IN_USE ? "Device is in use by another program\n" : "Cannot lock device\n");
  }
  return lock;
}

DeviceHandle connect() {
  dev_set_timeout(kRequestTimeoutMs);
  int multiple = 0;
  const DeviceHandle device = dev_discover(kModuleDeviceType, report_found, &multiple);
  if (multiple) {
    std::fflush(stdout);
    std::fputs("Multiple devices connected!", stderr);
  }
  if (device == kInvalidDeviceHandle) con_abort("Cannot connect to device\n");
  return device;
}

void print_bootrom(const BootromInfo& bootrom) {
  std::printf("Connected to bootrom version %d.%02d on device %s\n", bootrom.bootrom_version >> 8,
              bootrom.bootrom_version & 0xFF, bootrom.device_name);
  std::printf("   Flash page size:       %d\n", bootrom.page_size);
  std::printf("   Maximum firmware size: %lu\n", static_cast<unsigned long>(bootrom.max_firmware_size));
}

void print_firmware(const FirmwareInfo& firmware) {
  if (firmware.size == 0) {
    std::printf("No valid firmware found.\n");
    return;
  }
  std::printf("Firmware found: version %lu.%02lu (%08lX), size %lu, crc32 = %08lX, mode = %08lX.\n",
              static_cast<unsigned long>(firmware.version >> 8), static_cast<unsigned long>(firmware.version & 0xFF),
              static_cast<unsigned long>(firmware.date), static_cast<unsigned long>(firmware.size),
              static_cast<unsigned long>(firmware.crc32), static_cast<unsigned long>(firmware.mode));
}

}  // namespace

int main(int argc, char** argv) {
  restrict_dll_search();
  std::printf("** Z512 firmware backup/update utility v%d.%02d **\n", kVersionMajor, kVersionMinor);

  const CommandLine line = con_parse_command_line(argc, argv);
  if (line.command == Command::usage) con_usage();
  if (line.command == Command::update && line.mode != 0 && line.mode != 1) con_abort("Invalid firmware mode");

  const DeviceLock lock = take_device_lock();
  const DeviceHandle device = connect();
  DeviceError status = DEV_OK;
  if (!boot_open_session(device, &status)) con_abort("Cannot open session: %s\n", device_error_text(status));

  BootromInfo bootrom = {};
  if (!boot_get_info(device, &bootrom, &status)) {
    con_abort("Cannot get bootrom information: %s\n", device_error_text(status));
  }
  print_bootrom(bootrom);

  std::printf("Querying firmware... ");
  FirmwareInfo firmware = {};
  if (!boot_read_firmware_info(device, &firmware, &status)) {
    con_abort("Cannot query firmware: %s\n", device_error_text(status));
  }
  std::printf("OK\n");
  print_firmware(firmware);

  if (line.command == Command::dump) con_dump(device, bootrom, firmware);
  if (line.command == Command::update) con_update(device, bootrom, firmware, line.file_name, line.mode);

  if (!boot_close_session(device, &status)) con_abort("Cannot close session: %s\n", device_error_text(status));
  dev_close(device);
  dev_unlock(lock);
  return 0;
}
