/*
 * Compares the firmware descriptor held in the module session with that of an update, to decide
 * whether the module can be left as it is. The descriptors are compared first, and only when they
 * agree is the flash itself read and compared, so a plain difference costs no transfer. Both
 * checks that leave a module alone print a line and mark module->result as skipped and left_alone.
 * The dry-run text is only built and returned.
 */
#include "update_checks.h"

#include <cstdio>

#include "command_result.h"
#include "console_io.h"
#include "flash_transfer.h"
#include "module_output.h"
#include "status_texts.h"
#include "z512/device/transfer.h"
#include "z512/firmware/firmware_text.h"

namespace {

constexpr ConsoleStream kOut = ConsoleStream::out;

// An image without a date of its own was given the file's, which a copy or a checkout changes.
bool same_descriptor(const FirmwareInfo& module, const FirmwareInfo& update, bool compare_date) {
  // Size 0 marks a module without firmware, so it cannot match, whatever its other fields hold.
  return module.size != 0 && module.version == update.version && (!compare_date || module.date == update.date) &&
         module.size == update.size && module.crc32 == update.crc32 && module.mode == update.mode;
}

}  // namespace

UpToDate con_check_up_to_date(ModuleSession* module, const FirmwareInfo& update, const FileContents& file) {
  // Another descriptor, or another mode, is written whatever the pages hold.
  if (!same_descriptor(module->firmware, update, file.image_dated)) return UpToDate::no;

  con_write(kOut, "Comparing flash with the file...\n");
  uint32_t difference = 0;
  DeviceError status = DEV_OK;
  const FlashTransfer transfer(module, "verify");
  if (fw_verify_on_device(module->device, &module->bootrom, &update, file.image.get(), &difference,
                          con_transfer_progress, &status)) {
    con_say_outcome(module, "\n", "Firmware already up to date.");
    module->result.verified = 1;
    module->result.skipped = true;
    module->result.left_alone = true;
    return UpToDate::yes;
  }
  // A mismatch is an answer, not a failure: the comparison worked and the module needs writing.
  // With another status the contents stay undecided, hence unknown rather than no.
  if (status == DEV_FLASH_MISMATCH) {
    con_printf(kOut, "\nFirmware differs from the file at address %08lX.\n",
                   static_cast<unsigned long>(difference));
    return UpToDate::no;
  }
  con_say_device_failure(module, "\n", "Error reading firmware", status);
  return UpToDate::unknown;
}

std::string con_would_update_text(const FirmwareInfo& module, const FirmwareInfo& update) {
  // Room for any value: "mode ", at most 20 digits and the terminator take 26 characters.
  char mode[32];
  std::snprintf(mode, sizeof mode, "mode %lu", static_cast<unsigned long>(update.mode));
  if (module.size == 0) {
    return "Would program firmware " + fw_version_and_date_text(update) + ", " + mode +
           ", into a module without firmware.";
  }
  return "Would update firmware " + fw_version_and_date_text(module) + " to " + fw_version_and_date_text(update) +
         ", " + mode + ".";
}

bool con_refuse_downgrade(ModuleSession* module, const FirmwareInfo& update) {
  const FirmwareInfo& held = module->firmware;
  // A module without valid firmware is always written; the same version with other contents is no downgrade.
  if (held.size == 0 || held.version <= update.version) return false;
  con_say_outcome(module, "", "Firmware not updated: the module holds %s, newer than %s.",
                  fw_version_and_date_text(held).c_str(), fw_version_and_date_text(update).c_str());
  module->result.skipped = true;
  module->result.left_alone = true;
  return true;
}
