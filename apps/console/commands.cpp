#include "commands.h"

#include <cstdio>
#include <cstdlib>

#include "console_io.h"
#include "dump_name.h"
#include "file_info.h"
#include "status_texts.h"
#include "transfer_guard.h"
#include "z512/device/transfer.h"
#include "z512/firmware/firmware_files.h"

namespace {

// Guards a whole command, the save of a dump included, so that a Ctrl+C never leaves a half-written file behind;
// ended on every way out.
struct GuardedCommand {
  GuardedCommand() { con_guard_begin(); }
  ~GuardedCommand() { con_guard_end(); }
  GuardedCommand(const GuardedCommand&) = delete;
  GuardedCommand& operator=(const GuardedCommand&) = delete;
};

unsigned long major_of(uint32_t version) {
  return static_cast<unsigned long>(version >> 8);
}
unsigned long minor_of(uint32_t version) {
  return static_cast<unsigned long>(version & 0xFF);
}

// Reads every page of the programmed image back and compares; a difference fails the update, and its address
// follows the failure line.
bool verify_update(DeviceHandle device, const BootromInfo& bootrom, const FirmwareInfo& loaded, const uint8_t* image) {
  std::printf("\nVerifying flash...\n");
  uint32_t difference = 0;
  DeviceError status = DEV_OK;
  if (fw_verify_on_device(device, &bootrom, &loaded, image, &difference, con_progress, &status)) return true;
  std::printf("\nFirmware update failed: %s\n", device_error_text(status));
  if (status == DEV_FLASH_MISMATCH) {
    std::printf("First difference at address %08lX.\n", static_cast<unsigned long>(difference));
  }
  return false;
}

// The first descriptor field in which the module's firmware differs from the file's, said in one line; none
// when version, date, size and CRC-32 are the same.
bool report_descriptor_difference(const FirmwareInfo& module, const FirmwareInfo& file) {
  const char* lead = "Firmware differs from the file:";
  if (module.size == 0) {
    std::printf("%s the module holds no valid firmware.\n", lead);
  } else if (module.version != file.version) {
    std::printf("%s version %lu.%02lu on the module, %lu.%02lu in the file.\n", lead, major_of(module.version),
                minor_of(module.version), major_of(file.version), minor_of(file.version));
  } else if (module.date != file.date) {
    std::printf("%s date %08lX on the module, %08lX in the file.\n", lead, static_cast<unsigned long>(module.date),
                static_cast<unsigned long>(file.date));
  } else if (module.size != file.size) {
    std::printf("%s size %lu on the module, %lu in the file.\n", lead, static_cast<unsigned long>(module.size),
                static_cast<unsigned long>(file.size));
  } else if (module.crc32 != file.crc32) {
    std::printf("%s crc32 = %08lX on the module, %08lX in the file.\n", lead, static_cast<unsigned long>(module.crc32),
                static_cast<unsigned long>(file.crc32));
  } else {
    return false;
  }
  return true;
}

}  // namespace

bool con_dump(DeviceHandle device, const BootromInfo& bootrom, const FirmwareInfo& firmware) {
  if (firmware.size == 0) return true;  // "No valid firmware found." has been said already

  char name[kDumpNameCapacity];
  con_dump_name(bootrom, firmware, name);
  std::printf("Dumping flash to %s...\n", name);

  const GuardedCommand guard;

  uint8_t* image = nullptr;
  DeviceError device_status = DEV_OK;
  if (!fw_read_from_device(device, &bootrom, &firmware, &image, con_progress, &device_status)) {
    std::printf("\nError reading firmware: %s\n", device_error_text(device_status));
    return false;
  }
  FileError file_status = FILE_OK;
  const bool saved = fw_save_bin(name, image, firmware.size, &file_status) != 0;
  if (saved) {
    std::printf("\nFirmware successfully dumped.\n");
  } else {
    std::printf("\nCannot save file: %s\n", file_error_text(file_status));
  }
  std::free(image);
  return saved;
}

bool con_update(DeviceHandle device, const BootromInfo& bootrom, FirmwareInfo& firmware, const char* file_name,
                uint32_t mode, bool verify) {
  std::printf("Programming flash from %s...\n", file_name);

  const GuardedCommand guard;

  uint8_t* image = nullptr;
  FileError file_status = FILE_OK;
  if (!fw_load_bin(file_name, &image, bootrom.max_firmware_size, &firmware, &file_status)) {
    std::printf("\nError loading firmware: %s\n", file_error_text(file_status));
    return false;
  }
  const ImageBuffer owned(image);
  firmware.mode = mode;
  const FirmwareInfo loaded = firmware;

  DeviceError device_status = DEV_OK;
  if (!fw_write_to_device(device, &bootrom, &firmware, image, con_progress, &device_status)) {
    std::printf("\nFirmware update failed: %s\n", device_error_text(device_status));
    return false;
  }
  if (verify && !verify_update(device, bootrom, loaded, image)) return false;
  std::printf("\nFirmware successfully updated.\n");
  return true;
}

bool con_verify(DeviceHandle device, const BootromInfo& bootrom, const FirmwareInfo& firmware, const char* file_name) {
  std::printf("Verifying flash against %s...\n", file_name);

  const GuardedCommand guard;

  uint8_t* image = nullptr;
  FirmwareInfo loaded = {};
  FileError file_status = FILE_OK;
  if (!fw_load_bin(file_name, &image, bootrom.max_firmware_size, &loaded, &file_status)) {
    std::printf("\nError loading firmware: %s\n", file_error_text(file_status));
    return false;
  }
  const ImageBuffer owned(image);
  if (report_descriptor_difference(firmware, loaded)) return false;
  uint32_t difference = 0;
  DeviceError status = DEV_OK;
  if (fw_verify_on_device(device, &bootrom, &loaded, image, &difference, con_progress, &status)) {
    std::printf("\nFirmware matches the file.\n");
    return true;
  }
  if (status == DEV_FLASH_MISMATCH) {
    std::printf("\nFirmware differs from the file at address %08lX.\n", static_cast<unsigned long>(difference));
  } else {
    std::printf("\nError reading firmware: %s\n", device_error_text(status));
  }
  return false;
}

bool con_file_info(const char* file_name) {
  const FileContents contents = con_examine_file(file_name);
  if (contents.holds == FileHolds::nothing) {
    std::printf("Error loading firmware: %s\n", file_error_text(contents.status));
    return false;
  }
  if (contents.holds == FileHolds::updater) std::printf("Program with firmware appended (one-click updater).\n");
  const FirmwareInfo& info = contents.info;
  std::printf("Firmware found: version %lu.%02lu (%08lX), size %lu, crc32 = %08lX.\n", major_of(info.version),
              minor_of(info.version), static_cast<unsigned long>(info.date), static_cast<unsigned long>(info.size),
              static_cast<unsigned long>(info.crc32));
  if (info.version == 0) std::printf("Note: the image carries no version.\n");
  if (!contents.image_dated) std::printf("Note: the image carries no date; the date shown is the file's.\n");
  return true;
}
