#include "commands.h"

#include <cstdio>
#include <cstdlib>

#include "console_io.h"
#include "dump_name.h"
#include "z512/firmware/firmware_files.h"
#include "status_texts.h"
#include "z512/device/transfer.h"
#include "transfer_guard.h"

namespace {

// Guards a whole command, the save of a dump included, so that a Ctrl+C never leaves a half-written file behind;
// ended on every way out.
struct GuardedCommand {
  GuardedCommand() { con_guard_begin(); }
  ~GuardedCommand() { con_guard_end(); }
  GuardedCommand(const GuardedCommand&) = delete;
  GuardedCommand& operator=(const GuardedCommand&) = delete;
};

}  // namespace

void con_dump(DeviceHandle device, const BootromInfo& bootrom, const FirmwareInfo& firmware) {
  if (firmware.size == 0) return;  // "No valid firmware found." has been said already

  char name[kDumpNameCapacity];
  con_dump_name(bootrom, firmware, name);
  std::printf("Dumping flash to %s...\n", name);

  const GuardedCommand guard;

  uint8_t* image = nullptr;
  DeviceError device_status = DEV_OK;
  if (!fw_read_from_device(device, &bootrom, &firmware, &image, con_progress, &device_status)) {
    std::printf("\nError reading firmware: %s\n", device_error_text(device_status));
    return;
  }
  FileError file_status = FILE_OK;
  if (fw_save_bin(name, image, firmware.size, &file_status)) {
    std::printf("\nFirmware successfully dumped.\n");
  } else {
    std::printf("\nCannot save file: %s\n", file_error_text(file_status));
  }
  std::free(image);
}

void con_update(DeviceHandle device, const BootromInfo& bootrom, FirmwareInfo& firmware, const char* file_name,
                uint32_t mode) {
  std::printf("Programming flash from %s...\n", file_name);

  const GuardedCommand guard;

  uint8_t* image = nullptr;
  FileError file_status = FILE_OK;
  if (!fw_load_bin(file_name, &image, bootrom.max_firmware_size, &firmware, &file_status)) {
    std::printf("\nError loading firmware: %s\n", file_error_text(file_status));
    return;
  }
  firmware.mode = mode;

  DeviceError device_status = DEV_OK;
  if (fw_write_to_device(device, &bootrom, &firmware, image, con_progress, &device_status)) {
    std::printf("\nFirmware successfully updated.\n");
  } else {
    std::printf("\nFirmware update failed: %s\n", device_error_text(device_status));
  }
  std::free(image);
}
