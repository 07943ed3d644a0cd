#include "commands.h"

#include <cstdio>
#include <cstdlib>

#include "console_io.h"
#include "dump_name.h"
#include "file_info.h"
#include "firmware_text.h"
#include "module_output.h"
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

constexpr ConsoleStream kOut = ConsoleStream::out;

// Reads every page of the programmed image back and compares; a difference fails the update, and its address
// follows the failure line.
bool verify_update(const ModuleSession& module, const FirmwareInfo& loaded, const uint8_t* image) {
  con_write(kOut, "\nVerifying flash...\n");
  uint32_t difference = 0;
  DeviceError status = DEV_OK;
  if (fw_verify_on_device(module.device, &module.bootrom, &loaded, image, &difference, con_progress, &status)) {
    return true;
  }
  con_printf(kOut, "\nFirmware update failed: %s\n", device_error_text(status));
  if (status == DEV_FLASH_MISMATCH) {
    con_printf(kOut, "First difference at address %08lX.\n", static_cast<unsigned long>(difference));
  }
  return false;
}

// The first descriptor field in which the module's firmware differs from the file's, said in one line; none
// when version, date, size and CRC-32 are the same.
bool report_descriptor_difference(const FirmwareInfo& module, const FirmwareInfo& file) {
  const char* lead = "Firmware differs from the file:";
  if (module.size == 0) {
    con_printf(kOut, "%s the module holds no valid firmware.\n", lead);
  } else if (module.version != file.version) {
    con_printf(kOut, "%s version %s on the module, %s in the file.\n", lead, con_version_text(module.version).c_str(),
                   con_version_text(file.version).c_str());
  } else if (module.date != file.date) {
    con_printf(kOut, "%s date %08lX on the module, %08lX in the file.\n", lead,
                   static_cast<unsigned long>(module.date), static_cast<unsigned long>(file.date));
  } else if (module.size != file.size) {
    con_printf(kOut, "%s size %lu on the module, %lu in the file.\n", lead, static_cast<unsigned long>(module.size),
                   static_cast<unsigned long>(file.size));
  } else if (module.crc32 != file.crc32) {
    con_printf(kOut, "%s crc32 = %08lX on the module, %08lX in the file.\n", lead,
                   static_cast<unsigned long>(module.crc32), static_cast<unsigned long>(file.crc32));
  } else {
    return false;
  }
  return true;
}

}  // namespace

CommandOutcome con_query(const ParsedCommand&, ModuleSession*) {
  return CommandOutcome::succeeded;
}

CommandOutcome con_dump(const ParsedCommand& line, ModuleSession* module) {
  const FirmwareInfo& firmware = module->firmware;
  if (firmware.size == 0) return CommandOutcome::failed;  // "No valid firmware found." has been said already

  char generated[kDumpNameCapacity];
  const char* name = line.argument(0);
  if (name == nullptr) {
    const ModuleVoice* voice = con_module_voice();
    con_dump_name(module->bootrom, firmware, voice != nullptr ? voice->name().c_str() : nullptr, generated);
    name = generated;
  }
  con_printf(kOut, "Dumping flash to %s...\n", name);

  const GuardedCommand guard;

  uint8_t* read = nullptr;
  DeviceError device_status = DEV_OK;
  if (!fw_read_from_device(module->device, &module->bootrom, &firmware, &read, con_progress, &device_status)) {
    con_printf(kOut, "\nError reading firmware: %s\n", device_error_text(device_status));
    return CommandOutcome::failed;
  }
  const ImageBuffer image(read);
  FileError file_status = FILE_OK;
  if (!fw_save_bin(name, image.get(), firmware.size, &file_status)) {
    con_printf(kOut, "\nCannot save file: %s\n", file_error_text(file_status));
    return CommandOutcome::failed;
  }
  con_write(kOut, "\nFirmware successfully dumped.\n");
  return CommandOutcome::succeeded;
}

void con_check_update(const ParsedCommand& line) {
  const uint32_t mode = con_firmware_mode(line.argument(1));
  if (mode != 0 && mode != 1) con_abort("Invalid firmware mode");
}

CommandOutcome con_update(const ParsedCommand& line, ModuleSession* module) {
  const char* file_name = line.argument(0);
  con_printf(kOut, "Programming flash from %s...\n", file_name);

  const GuardedCommand guard;

  uint8_t* loaded = nullptr;
  FirmwareInfo& firmware = module->firmware;
  FileError file_status = FILE_OK;
  if (!fw_load_bin(file_name, &loaded, module->bootrom.max_firmware_size, &firmware, &file_status)) {
    con_printf(kOut, "\nError loading firmware: %s\n", file_error_text(file_status));
    return CommandOutcome::failed;
  }
  const ImageBuffer image(loaded);
  firmware.mode = con_firmware_mode(line.argument(1));
  const FirmwareInfo programmed = firmware;

  DeviceError device_status = DEV_OK;
  if (!fw_write_to_device(module->device, &module->bootrom, &firmware, image.get(), con_progress, &device_status)) {
    con_printf(kOut, "\nFirmware update failed: %s\n", device_error_text(device_status));
    return CommandOutcome::failed;
  }
  if (line.has_option("--verify") && !verify_update(*module, programmed, image.get())) return CommandOutcome::failed;
  con_write(kOut, "\nFirmware successfully updated.\n");
  return CommandOutcome::succeeded;
}

CommandOutcome con_verify(const ParsedCommand& line, ModuleSession* module) {
  const char* file_name = line.argument(0);
  con_printf(kOut, "Verifying flash against %s...\n", file_name);

  const GuardedCommand guard;

  uint8_t* read = nullptr;
  FirmwareInfo loaded = {};
  FileError file_status = FILE_OK;
  if (!fw_load_bin(file_name, &read, module->bootrom.max_firmware_size, &loaded, &file_status)) {
    con_printf(kOut, "\nError loading firmware: %s\n", file_error_text(file_status));
    return CommandOutcome::failed;
  }
  const ImageBuffer image(read);
  if (report_descriptor_difference(module->firmware, loaded)) return CommandOutcome::failed;
  uint32_t difference = 0;
  DeviceError status = DEV_OK;
  if (fw_verify_on_device(module->device, &module->bootrom, &loaded, image.get(), &difference, con_progress, &status)) {
    con_write(kOut, "\nFirmware matches the file.\n");
    return CommandOutcome::succeeded;
  }
  if (status == DEV_FLASH_MISMATCH) {
    con_printf(kOut, "\nFirmware differs from the file at address %08lX.\n",
                   static_cast<unsigned long>(difference));
  } else {
    con_printf(kOut, "\nError reading firmware: %s\n", device_error_text(status));
  }
  return CommandOutcome::failed;
}

CommandOutcome con_file_info(const ParsedCommand& line, ModuleSession*) {
  const FileContents contents = con_examine_file(line.argument(0));
  if (contents.holds == FileHolds::nothing) {
    con_printf(kOut, "Error loading firmware: %s\n", file_error_text(contents.status));
    return CommandOutcome::failed;
  }
  if (contents.holds == FileHolds::updater)
    con_write(kOut, "Program with firmware appended (one-click updater).\n");
  const FirmwareInfo& info = contents.info;
  con_printf(kOut, "Firmware found: version %s.\n", con_firmware_text(info, false).c_str());
  if (info.version == 0) con_write(kOut, "Note: the image carries no version.\n");
  if (!contents.image_dated) con_write(kOut, "Note: the image carries no date; the date shown is the file's.\n");
  return CommandOutcome::succeeded;
}

uint32_t con_firmware_mode(const char* text) {
  // "%lu" skips leading blanks and stops at the first non-digit; text without a number leaves all ones.
  // A value beyond 32 bits (possible where unsigned long is wider) is as invalid as all ones.
  unsigned long mode = 0xFFFFFFFFUL;
  std::sscanf(text, "%lu", &mode);
  const auto narrow = static_cast<uint32_t>(mode);
  return narrow == mode ? narrow : 0xFFFFFFFFU;
}
