#include "commands.h"

#include <string>

#include <cstdlib>
#include <cstring>

#include "command_result.h"
#include "console_io.h"
#include "dump_name.h"
#include "file_info.h"
#include "firmware_dump.h"
#include "firmware_pin.h"
#include "flash_transfer.h"
#include "module_output.h"
#include "run_events.h"
#include "sha256.h"
#include "status_texts.h"
#include "transfer_guard.h"
#include "update_backup.h"
#include "update_checks.h"
#include "z512/firmware/firmware_text.h"
#include "z512/device/transfer.h"
#include "z512/firmware/firmware_files.h"

namespace {

constexpr ConsoleStream kOut = ConsoleStream::out;

// A difference that a check found: between the module's flash and the file (the descriptor's, or a page's at
// address), or between the descriptor written and the one read back.
void note_difference(ModuleSession* module, DeviceError code = DEV_FLASH_MISMATCH) {
  module->result.has_error = true;
  module->result.error_code = code;
  module->result.error_text = device_error_text(code);
  module->result.verified = 0;
}

// The command's firmware file: loaded once for a run of module after module, otherwise now, up to the module's
// largest firmware either way. nullptr, with the loader's reason in status, when there is none to use.
const FileContents* load_command_firmware(const ParsedCommand& line, ModuleSession* module, FileContents* loaded,
                                          FileError* status) {
  const FileContents* contents = module->preloaded;
  *status = FILE_OK;
  if (contents == nullptr) {
    *loaded = con_load_firmware(line.argument(0), module->bootrom.max_firmware_size);
    contents = loaded;
    *status = loaded->status;
  } else if (contents->info.size > module->bootrom.max_firmware_size) {
    *status = FILE_TOO_LARGE;
  }
  if (*status != FILE_OK) return nullptr;
  module->result.file_whole = true;
  // A file loaded once for the whole run has been reported as it was loaded.
  if (con_json() && contents == loaded) {
    std::string digest;
    FileError digest_status = FILE_OK;
    if (!file_sha256(line.argument(0), &digest, &digest_status)) digest.clear();
    con_event_file(line.argument(0), *contents, digest, module->name);
  }
  return contents;
}

// What a command says of its file after its first line: the loader's reason (false), or that it is a one-click
// updater.
bool say_command_firmware(ModuleSession* module, const FileContents* file, FileError status) {
  if (file == nullptr) {
    con_say_file_failure(module, "\n", "Error loading firmware", status);
    return false;
  }
  if (file->holds == FileHolds::updater) {
    con_write(kOut, "Program with firmware appended (one-click updater).\n");
  }
  return true;
}

// The command's firmware file loaded and said; nullptr, after the loader's reason, when there is none to use.
const FileContents* command_firmware(const ParsedCommand& line, ModuleSession* module, FileContents* loaded) {
  FileError status = FILE_OK;
  const FileContents* file = load_command_firmware(line, module, loaded, &status);
  return say_command_firmware(module, file, status) ? file : nullptr;
}

// w's first line, before what it says of its file.
void say_update_start(const char* file_name, bool dry_run) {
  if (dry_run) {
    con_printf(kOut, "Checking the update from %s (dry run: nothing is written)...\n", file_name);
  } else {
    con_printf(kOut, "Programming flash from %s...\n", file_name);
  }
}

// Reads every page of the programmed image back and compares; a difference fails the update, and its address
// follows the failure line.
bool verify_update(ModuleSession* module, const FirmwareInfo& loaded, const uint8_t* image) {
  con_write(kOut, "\nVerifying flash...\n");
  uint32_t difference = 0;
  DeviceError status = DEV_OK;
  const FlashTransfer transfer(module, "verify");
  if (fw_verify_on_device(module->device, &module->bootrom, &loaded, image, &difference, con_transfer_progress,
                          &status)) {
    module->result.verified = 1;
    return true;
  }
  con_say_device_failure(module, "\n", "Firmware update failed", status);
  if (status == DEV_FLASH_MISMATCH) {
    con_printf(kOut, "First difference at address %08lX.\n", static_cast<unsigned long>(difference));
    module->result.verified = 0;
    module->result.has_address = true;
    module->result.address = difference;
  }
  return false;
}

// The first descriptor field in which the module's firmware differs from the file's, said in one line; none
// when version, date (unless the file's image carries none), size and CRC-32 are the same.
bool report_descriptor_difference(ModuleSession* session, const FirmwareInfo& file, bool compare_date) {
  const char* lead = "Firmware differs from the file:";
  DescriptorDifference difference;
  if (session->firmware.size == 0) {
    con_say_outcome(session, "", "%s the module holds no valid firmware.", lead);
  } else if (fw_descriptor_difference(session->firmware, file, compare_date, false, &difference)) {
    con_say_outcome(session, "", "%s %s %s on the module, %s in the file.", lead, difference.field,
                    difference.held.c_str(), difference.expected.c_str());
  } else {
    return false;
  }
  note_difference(session);
  return true;
}

// With --verify the descriptor read back after the update must be the one written in every field, the mode and
// the date included (the update's own check compares its size and CRC-32 only); a field that differs fails the
// update, named in its line.
bool descriptor_read_back_equal(ModuleSession* module, const FirmwareInfo& written) {
  DescriptorDifference difference;
  if (!fw_descriptor_difference(module->firmware, written, true, true, &difference)) return true;
  con_say_outcome(module, "\n", "%s: the module stores %s %s, not %s.", device_error_text(DEV_VERIFY_ERROR),
                  difference.field, difference.held.c_str(), difference.expected.c_str());
  note_difference(module, DEV_VERIFY_ERROR);
  return false;
}

// What a dry run would do after its checks: the backup, then the update.
void report_dry_run(const ParsedCommand& line, ModuleSession* module, const FirmwareInfo& update) {
  if (line.has_option(OptionId::backup)) {
    if (module->firmware.size == 0) {
      con_report_nothing_to_back_up();
    } else {
      con_printf(kOut, "Would back up firmware to %s.\n", con_backup_path(line, *module).c_str());
    }
  }
  con_say_outcome(module, "", "%s", con_would_update_text(module->firmware, update).c_str());
  module->result.skipped = true;
}

}  // namespace

CommandOutcome con_query(const ParsedCommand&, ModuleSession*) {
  return CommandOutcome::succeeded;
}

CommandOutcome con_dump(const ParsedCommand& line, ModuleSession* module) {
  const FirmwareInfo& firmware = module->firmware;
  if (firmware.size == 0) {
    // "No valid firmware found." has been said already; the failure has no status code.
    module->result.message = "No valid firmware found.";
    module->result.has_error = true;
    return CommandOutcome::failed;
  }

  std::string generated;
  const char* name = line.argument(0);
  if (name == nullptr && con_module_voice() != nullptr) {
    // One of several modules at once: its name in the file's keeps two with the same firmware apart.
    generated = con_module_dump_name(module->bootrom, firmware, module->id);
    name = generated.c_str();
  } else if (name == nullptr) {
    generated = con_dump_name(module->bootrom, firmware);
    name = generated.c_str();
  }
  return con_dump_firmware(module, name) ? CommandOutcome::succeeded : CommandOutcome::failed;
}

void con_check_update(const ParsedCommand& line) {
  const uint32_t mode = con_firmware_mode(line.argument(1));
  if (mode != 0 && mode != 1) con_abort("Invalid firmware mode");
  con_check_backup(line);
}

CommandOutcome con_update(const ParsedCommand& line, ModuleSession* module) {
  const char* file_name = line.argument(0);
  const bool dry_run = line.has_option(OptionId::dry_run);
  // With --backup the backup's lines come first, and the update's first line only once the backup is saved: no
  // line says that programming began when it never did. A file that cannot be used is said at once, as before.
  const bool backup = line.has_option(OptionId::backup) && !dry_run;
  module->result.file = file_name;

  const GuardedScope guard;

  FileContents loaded;
  FileError load_status = FILE_OK;
  const FileContents* file = load_command_firmware(line, module, &loaded, &load_status);
  if (!backup || file == nullptr) {
    say_update_start(file_name, dry_run);
    if (!say_command_firmware(module, file, load_status)) return CommandOutcome::failed;
  }
  FirmwareInfo update = file->info;
  update.mode = con_firmware_mode(line.argument(1));

  if (line.has_option(OptionId::no_downgrade) && con_refuse_downgrade(module, update)) {
    return CommandOutcome::succeeded;
  }
  if (line.has_option(OptionId::if_different)) {
    const UpToDate up_to_date = con_check_up_to_date(module, update, *file);
    if (up_to_date == UpToDate::yes) return CommandOutcome::succeeded;
    if (up_to_date == UpToDate::unknown) return CommandOutcome::failed;
  }
  if (dry_run) {
    report_dry_run(line, module, update);
    return CommandOutcome::succeeded;
  }
  if (backup) {
    const bool backup_failed = con_back_up(line, module) == BackupOutcome::failed;
    // The backup's dump has said its own outcome; the record is the update's, of the update's file.
    module->result.file = file_name;
    module->result.file_whole = true;
    if (backup_failed) {
      con_say_outcome(module, "", "Update not started: the backup failed, nothing was written.");
      return CommandOutcome::failed;
    }
    say_update_start(file_name, false);
    say_command_firmware(module, file, FILE_OK);
  }
  module->result = CommandResult{};
  module->result.file = file_name;
  module->result.file_whole = true;

  // The module's record becomes the descriptor the module reports once it is written.
  FirmwareInfo& firmware = module->firmware;
  firmware = update;
  DeviceError device_status = DEV_OK;
  uint32_t pages_written = 0;
  module->result.wrote = true;
  {
    const FlashTransfer transfer(module, "write");
    if (!fw_write_to_device(module->device, &module->bootrom, &firmware, file->image.get(), con_transfer_progress,
                            &device_status, &pages_written)) {
      con_say_device_failure(module, "\n", "Firmware update failed", device_status);
      // The descriptor is written last: until then the module still describes the firmware it held.
      if (pages_written != 0) {
        con_write(kOut, "The module's flash is partly written: it holds no valid firmware until an update "
                            "completes.\n");
      }
      return CommandOutcome::failed;
    }
  }
  module->result.after_known = true;
  module->result.after = firmware;  // as the module reported it
  if (line.has_option(OptionId::verify) &&
      (!descriptor_read_back_equal(module, update) || !verify_update(module, update, file->image.get()))) {
    return CommandOutcome::failed;
  }
  con_say_outcome(module, "\n", "Firmware successfully updated.");
  return CommandOutcome::succeeded;
}

CommandOutcome con_verify(const ParsedCommand& line, ModuleSession* module) {
  const char* file_name = line.argument(0);
  con_printf(kOut, "Verifying flash against %s...\n", file_name);
  module->result.file = file_name;

  const GuardedScope guard;

  FileContents loaded;
  const FileContents* file = command_firmware(line, module, &loaded);
  if (file == nullptr) return CommandOutcome::failed;
  // An image without a date of its own was given the file's, which a copy or a checkout changes.
  if (!file->image_dated) con_write(kOut, "Note: the image carries no date; the date is not compared.\n");
  if (report_descriptor_difference(module, file->info, file->image_dated)) return CommandOutcome::failed;
  uint32_t difference = 0;
  DeviceError status = DEV_OK;
  const FlashTransfer transfer(module, "verify");
  if (fw_verify_on_device(module->device, &module->bootrom, &file->info, file->image.get(), &difference,
                          con_transfer_progress, &status)) {
    module->result.verified = 1;
    con_say_outcome(module, "\n", "Firmware matches the file.");
    return CommandOutcome::succeeded;
  }
  if (status == DEV_FLASH_MISMATCH) {
    con_say_outcome(module, "\n", "Firmware differs from the file at address %08lX.",
                    static_cast<unsigned long>(difference));
    note_difference(module);
    module->result.has_address = true;
    module->result.address = difference;
  } else {
    con_say_device_failure(module, "\n", "Error reading firmware", status);
  }
  return CommandOutcome::failed;
}

CommandOutcome con_file_info(const ParsedCommand& line, ModuleSession*) {
  const FileContents contents = con_examine_file(line.argument(0));
  if (contents.holds == FileHolds::nothing) {
    con_printf(kOut, "Error loading firmware: %s\n", file_error_text(contents.status));
    con_event_file_failed(std::string("Error loading firmware: ") + file_error_text(contents.status),
                          contents.status, file_error_text(contents.status));
    return CommandOutcome::failed;
  }
  if (contents.holds == FileHolds::updater)
    con_write(kOut, "Program with firmware appended (one-click updater).\n");
  const FirmwareInfo& info = contents.info;
  con_printf(kOut, "Firmware found: version %s.\n", fw_descriptor_text(info, false).c_str());
  if (info.version == 0) con_write(kOut, "Note: the image carries no version.\n");
  if (!contents.image_dated) con_write(kOut, "Note: the image carries no date; the date shown is the file's.\n");
  std::string digest;
  FileError status = FILE_OK;
  if (!file_sha256(line.argument(0), &digest, &status)) {
    con_printf(kOut, "Error reading file: %s\n", file_error_text(status));
    con_event_file_failed(std::string("Error reading file: ") + file_error_text(status), status,
                          file_error_text(status));
    return CommandOutcome::failed;
  }
  con_printf(kOut, "SHA-256: %s\n", digest.c_str());
  con_event_file(line.argument(0), contents, digest, std::string());
  if (!con_pinned_digest_matches(line, digest)) return CommandOutcome::failed;
  return CommandOutcome::succeeded;
}

uint32_t con_firmware_mode(const char* text) {
  // A mode is a choice of two, typed as one digit: "01", " 1", "+1", "1.9" or "0x1" are typos as likely as not, and
  // programming the module with a guess of what was meant is worse than asking again.
  if (std::strcmp(text, "0") == 0) return 0;
  if (std::strcmp(text, "1") == 0) return 1;
  return 0xFFFFFFFFU;
}
