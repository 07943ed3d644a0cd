#include "module_session.h"

#include <cstdio>

#include "commands.h"
#include "console_io.h"
#include "status_texts.h"
#include "z512/device/bootloader.h"

namespace {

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

// Says why the session failed, as the fatal path does, and ends the run there unless only the module failed.
bool session_failed(SessionFailure failure, const char* what, DeviceError status) {
  if (failure == SessionFailure::fatal) con_abort("%s: %s\n", what, device_error_text(status));
  std::fflush(stdout);
  std::fprintf(stderr, "%s: %s\n", what, device_error_text(status));
  std::fflush(stderr);
  return false;
}

bool run_command(DeviceHandle device, const CommandLine& line, const BootromInfo& bootrom, FirmwareInfo& firmware) {
  switch (line.command) {
    case Command::dump:
      return con_dump(device, bootrom, firmware);
    case Command::update:
      return con_update(device, bootrom, firmware, line.file_name, line.mode, line.verify);
    case Command::verify:
      return con_verify(device, bootrom, firmware, line.file_name);
    default:
      return true;
  }
}

}  // namespace

bool con_module_session(DeviceHandle device, const CommandLine& line, SessionFailure failure) {
  DeviceError status = DEV_OK;
  if (!boot_open_session(device, &status)) return session_failed(failure, "Cannot open session", status);

  BootromInfo bootrom = {};
  FirmwareInfo firmware = {};
  bool passed = false;
  if (!boot_get_info(device, &bootrom, &status)) {
    session_failed(failure, "Cannot get bootrom information", status);
  } else {
    print_bootrom(bootrom);
    std::printf("Querying firmware... ");
    if (!boot_read_firmware_info(device, &firmware, &status)) {
      session_failed(failure, "Cannot query firmware", status);
    } else {
      std::printf("OK\n");
      print_firmware(firmware);
      passed = run_command(device, line, bootrom, firmware);
    }
  }
  // A module whose session failed gets its close all the same; only its own failure is reported.
  DeviceError close_status = DEV_OK;
  if (!boot_close_session(device, &close_status) && (passed || failure == SessionFailure::fatal)) {
    return session_failed(failure, "Cannot close session", close_status);
  }
  return passed;
}
