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

// The session whose transfer runs. Its progress printer is asked before every flash request: once it lets the
// transfer go on, a request is sent, and the session notes that the module may have changed. One per thread: a run
// over several modules transfers on each module's thread at once.
thread_local ModuleSession* g_transferring = nullptr;

int transfer_progress(unsigned percent) {
  if (con_progress(percent) == 0) return 0;
  if (g_transferring != nullptr) g_transferring->flash_requested = true;
  return 1;
}

// A transfer of the session's flash, from its call until it returns.
struct FlashTransfer {
  explicit FlashTransfer(ModuleSession* module) { g_transferring = module; }
  ~FlashTransfer() { g_transferring = nullptr; }
  FlashTransfer(const FlashTransfer&) = delete;
  FlashTransfer& operator=(const FlashTransfer&) = delete;
};

// The command's firmware file: loaded once for a run of module after module, otherwise now, up to the module's
// largest firmware either way. nullptr, after the loader's reason, when there is none to use.
const FileContents* command_firmware(const ParsedCommand& line, const ModuleSession& module, FileContents* loaded) {
  const FileContents* contents = module.preloaded;
  FileError status = FILE_OK;
  if (contents == nullptr) {
    *loaded = con_load_firmware(line.argument(0), module.bootrom.max_firmware_size);
    contents = loaded;
    status = loaded->status;
  } else if (contents->info.size > module.bootrom.max_firmware_size) {
    status = FILE_TOO_LARGE;
  }
  if (status != FILE_OK) {
    con_printf(kOut, "\nError loading firmware: %s\n", file_error_text(status));
    return nullptr;
  }
  if (contents->holds == FileHolds::updater) {
    con_write(kOut, "Program with firmware appended (one-click updater).\n");
  }
  return contents;
}

// Reads every page of the programmed image back and compares; a difference fails the update, and its address
// follows the failure line.
bool verify_update(ModuleSession* module, const FirmwareInfo& loaded, const uint8_t* image) {
  con_write(kOut, "\nVerifying flash...\n");
  uint32_t difference = 0;
  DeviceError status = DEV_OK;
  const FlashTransfer transfer(module);
  if (fw_verify_on_device(module->device, &module->bootrom, &loaded, image, &difference, transfer_progress,
                          &status)) {
    return true;
  }
  con_printf(kOut, "\nFirmware update failed: %s\n", device_error_text(status));
  if (status == DEV_FLASH_MISMATCH) {
    con_printf(kOut, "First difference at address %08lX.\n", static_cast<unsigned long>(difference));
  }
  return false;
}

// The first descriptor field in which the module's firmware differs from the file's, said in one line; none
// when version, date (unless the file's image carries none), size and CRC-32 are the same.
bool report_descriptor_difference(const FirmwareInfo& module, const FirmwareInfo& file, bool compare_date) {
  const char* lead = "Firmware differs from the file:";
  if (module.size == 0) {
    con_printf(kOut, "%s the module holds no valid firmware.\n", lead);
  } else if (module.version != file.version) {
    con_printf(kOut, "%s version %s on the module, %s in the file.\n", lead, con_version_text(module.version).c_str(),
                   con_version_text(file.version).c_str());
  } else if (compare_date && module.date != file.date) {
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
  {
    const FlashTransfer transfer(module);
    if (!fw_read_from_device(module->device, &module->bootrom, &firmware, &read, transfer_progress, &device_status)) {
      con_printf(kOut, "\nError reading firmware: %s\n", device_error_text(device_status));
      return CommandOutcome::failed;
    }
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

  FileContents loaded;
  const FileContents* file = command_firmware(line, *module, &loaded);
  if (file == nullptr) return CommandOutcome::failed;
  FirmwareInfo& firmware = module->firmware;
  firmware = file->info;
  firmware.mode = con_firmware_mode(line.argument(1));
  const FirmwareInfo programmed = firmware;

  DeviceError device_status = DEV_OK;
  uint32_t pages_written = 0;
  {
    const FlashTransfer transfer(module);
    if (!fw_write_to_device(module->device, &module->bootrom, &firmware, file->image.get(), transfer_progress,
                            &device_status, &pages_written)) {
      con_printf(kOut, "\nFirmware update failed: %s\n", device_error_text(device_status));
      // The descriptor is written last: until then the module still describes the firmware it held.
      if (pages_written != 0) {
        con_write(kOut, "The module's flash is partly written: it holds no valid firmware until an update "
                            "completes.\n");
      }
      return CommandOutcome::failed;
    }
  }
  if (line.has_option("--verify") && !verify_update(module, programmed, file->image.get())) {
    return CommandOutcome::failed;
  }
  con_write(kOut, "\nFirmware successfully updated.\n");
  return CommandOutcome::succeeded;
}

CommandOutcome con_verify(const ParsedCommand& line, ModuleSession* module) {
  const char* file_name = line.argument(0);
  con_printf(kOut, "Verifying flash against %s...\n", file_name);

  const GuardedCommand guard;

  FileContents loaded;
  const FileContents* file = command_firmware(line, *module, &loaded);
  if (file == nullptr) return CommandOutcome::failed;
  // An image without a date of its own was given the file's, which a copy or a checkout changes.
  if (!file->image_dated) con_write(kOut, "Note: the image carries no date; the date is not compared.\n");
  if (report_descriptor_difference(module->firmware, file->info, file->image_dated)) return CommandOutcome::failed;
  uint32_t difference = 0;
  DeviceError status = DEV_OK;
  const FlashTransfer transfer(module);
  if (fw_verify_on_device(module->device, &module->bootrom, &file->info, file->image.get(), &difference,
                          transfer_progress, &status)) {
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
