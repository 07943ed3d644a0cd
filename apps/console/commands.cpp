#include "commands.h"

#include <cstdio>
#include <cstdlib>

#include "console_io.h"
#include "console_text.h"
#include "dump_name.h"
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
    con_dump_name(module->bootrom, firmware, generated);
    name = generated;
  }
  console_printf(kOut, "Dumping flash to %s...\n", name);

  const GuardedCommand guard;

  uint8_t* read = nullptr;
  DeviceError device_status = DEV_OK;
  if (!fw_read_from_device(module->device, &module->bootrom, &firmware, &read, con_progress, &device_status)) {
    console_printf(kOut, "\nError reading firmware: %s\n", device_error_text(device_status));
    return CommandOutcome::failed;
  }
  const ImageBuffer image(read);
  FileError file_status = FILE_OK;
  if (!fw_save_bin(name, image.get(), firmware.size, &file_status)) {
    console_printf(kOut, "\nCannot save file: %s\n", file_error_text(file_status));
    return CommandOutcome::failed;
  }
  console_write(kOut, "\nFirmware successfully dumped.\n");
  return CommandOutcome::succeeded;
}

void con_check_update(const ParsedCommand& line) {
  const uint32_t mode = con_firmware_mode(line.argument(1));
  if (mode != 0 && mode != 1) con_abort("Invalid firmware mode");
}

CommandOutcome con_update(const ParsedCommand& line, ModuleSession* module) {
  const char* file_name = line.argument(0);
  console_printf(kOut, "Programming flash from %s...\n", file_name);

  const GuardedCommand guard;

  uint8_t* loaded = nullptr;
  FirmwareInfo& firmware = module->firmware;
  FileError file_status = FILE_OK;
  if (!fw_load_bin(file_name, &loaded, module->bootrom.max_firmware_size, &firmware, &file_status)) {
    console_printf(kOut, "\nError loading firmware: %s\n", file_error_text(file_status));
    return CommandOutcome::failed;
  }
  const ImageBuffer image(loaded);
  firmware.mode = con_firmware_mode(line.argument(1));

  DeviceError device_status = DEV_OK;
  if (!fw_write_to_device(module->device, &module->bootrom, &firmware, image.get(), con_progress, &device_status)) {
    console_printf(kOut, "\nFirmware update failed: %s\n", device_error_text(device_status));
    return CommandOutcome::failed;
  }
  console_write(kOut, "\nFirmware successfully updated.\n");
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
