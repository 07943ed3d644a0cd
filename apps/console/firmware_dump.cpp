/*
 * Reads a module's flash into memory, then saves it to a file, and notes each stage in the
 * session's result. The name is stored before the read and file_whole is set only after the save,
 * so a failed dump leaves a named file that is not marked whole.
 */
#include "firmware_dump.h"

#include "command_result.h"
#include "console_io.h"
#include "flash_transfer.h"
#include "module_output.h"
#include "status_texts.h"
#include "transfer_guard.h"
#include "z512/device/transfer.h"
#include "z512/firmware/firmware_files.h"

namespace {

constexpr ConsoleStream kOut = ConsoleStream::out;

}  // namespace

void con_say_dumping(ModuleSession* module, const char* name) {
  con_printf(kOut, "Dumping flash to %s...\n", name);
  module->result.file = name;
}

bool con_dump_firmware(ModuleSession* module, const char* name) {
  con_say_dumping(module, name);

  // The read and the save together, so that a Ctrl+C never leaves a half-written file behind.
  const GuardedScope guard;

  uint8_t* read = nullptr;
  DeviceError device_status = DEV_OK;
  {
    // The inner scope ends the transfer before the save, so the thread's progress state names this
    // module only during the read.
    const FlashTransfer transfer(module, "read");
    if (!fw_read_from_device(module->device, &module->bootrom, &module->firmware, &read, con_transfer_progress,
                             &device_status)) {
      con_say_device_failure(module, "\n", "Error reading firmware", device_status);
      return false;
    }
  }
  // Owns the buffer from here on, so both returns below release it.
  const ImageBuffer image(read);
  FileError file_status = FILE_OK;
  if (!fw_save_bin(name, image.get(), module->firmware.size, &file_status)) {
    con_say_file_failure(module, "\n", "Cannot save file", file_status);
    return false;
  }
  module->result.file_whole = true;
  con_say_outcome(module, "\n", "Firmware successfully dumped.");
  return true;
}
