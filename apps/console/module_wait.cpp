#include "module_wait.h"

#include "console_text.h"
#include "exit_code.h"
#include "file_info.h"
#include "firmware_pin.h"
#include "module_name.h"
#include "module_output.h"
#include "module_report.h"
#include "module_session.h"
#include "run_events.h"
#include "run_tally.h"
#include "status_texts.h"
#include "system_seam.h"
#include "transfer_guard.h"
#include "z512/device/device.h"
#include "z512/device/device_lock.h"
#include "z512/firmware/firmware_text.h"

namespace {

// Discovery is polled a few times a second: quick enough for a person at a test stand, light on the bus.
constexpr uint32_t kPollIntervalMs = 250;
constexpr ConsoleStream kOut = ConsoleStream::out;

struct Found {
  const char* label;
  int slot;
};
Found g_found;

void record_found(const char* label, int slot) {
  g_found = Found{label, slot};
}

// Says once per wait what it waits for.
void say_once(bool* said, const char* text) {
  if (*said) return;
  con_write(kOut, text);
  con_flush(kOut);
  con_event_waiting("device", std::string());
  *said = true;
}

// The one module attached, once there is exactly one free of other programs (or the chosen one, opened alone),
// open with its lock, and where it is; the invalid handle when Ctrl+C ends the wait.
DeviceHandle wait_for_module(const ModuleId* chosen, ModuleId* found) {
  bool said_none = false;
  bool said_multiple = false;
  while (!con_interrupted()) {
    int multiple = 0;
    DeviceHandle device = kInvalidDeviceHandle;
    if (chosen != nullptr) {
      device = dev_open_module(*chosen, kModuleDeviceType, nullptr);
      g_found = Found{dev_driver_label(chosen->driver), chosen->slot};
    } else {
      device = dev_discover(kModuleDeviceType, record_found, &multiple);
    }
    if (device != kInvalidDeviceHandle) {
      con_report_found(g_found.label, g_found.slot);
      *found = dev_module_id(device);
      return device;
    }
    if (multiple) {
      say_once(&said_multiple, "Multiple devices connected, waiting for one...\n");
    } else {
      say_once(&said_none, "Waiting for a device...\n");
    }
    system_seam.sleep(kPollIntervalMs);
  }
  return kInvalidDeviceHandle;
}

// Waits until the module no longer opens; false on Ctrl+C. A module another program has taken meanwhile is still
// attached.
bool wait_for_removal(ModuleId module) {
  con_write(kOut, "Waiting for the device to be removed...\n");
  con_flush(kOut);
  con_event_waiting("removal", module_name_text(module));
  while (!con_interrupted()) {
    DeviceLockStatus lock_status = DEV_LOCK_OK;
    const DeviceHandle device = dev_open_module(module, kModuleDeviceType, nullptr, &lock_status);
    if (device == kInvalidDeviceHandle && lock_status == DEV_LOCK_OK) return true;
    dev_close(device);
    system_seam.sleep(kPollIntervalMs);
  }
  return false;
}

ModuleEnd run_on_module(const ParsedCommand& line, DeviceHandle device, ModuleId id, const FileContents* firmware) {
  ModuleSession module;
  module.id = id;
  module.name = module_name_text(id);
  module.preloaded = firmware;
  const ReportClock started = con_report_clock();
  if (!con_start_session(device, SessionFailure::module, &module)) {
    con_report_session_failure(line, module, started);
    return ModuleEnd::failed;
  }
  const ModuleEnd end = con_module_end(con_run_module_command(line, &module), module.result);
  return con_end_session(module, SessionFailure::module) ? end : ModuleEnd::failed;
}

// The result line of a module: with the firmware of the run's file, what the module got or was compared with (a
// module left alone got nothing).
void report_module(unsigned number, ModuleEnd end, const FileContents* firmware) {
  const char* result = con_module_end_word(end);
  if (firmware == nullptr || end == ModuleEnd::skipped) {
    con_printf(kOut, "Device %u: %s.\n", number, result);
    return;
  }
  const FirmwareInfo& info = firmware->info;
  con_printf(kOut, "Device %u: %s, firmware %s, crc32 = %08lX.\n", number, result,
                 fw_version_and_date_text(info).c_str(), static_cast<unsigned long>(info.crc32));
}

}  // namespace

bool con_load_run_firmware(const ParsedCommand& line, FileContents* loaded) {
  if (!line.command->firmware_file) return true;
  if (loaded->holds != FileHolds::nothing) return true;  // loaded and checked before any module was touched
  *loaded = con_examine_file(line.argument(0));
  if (loaded->holds == FileHolds::nothing) {
    con_printf(kOut, "Error loading firmware: %s\n", file_error_text(loaded->status));
    con_event_error(std::string("Error loading firmware: ") + file_error_text(loaded->status), loaded->status,
                    file_error_text(loaded->status));
    return false;
  }
  // The digest of the very bytes loaded, for a report and a pinned digest: the file may be replaced during the run.
  const bool pinned = line.has_option(OptionId::sha256);
  FileError status = FILE_OK;
  if ((pinned || line.has_option(OptionId::report) || con_json()) &&
      !con_loaded_sha256(line.argument(0), *loaded, &loaded->sha256, &status)) {
    loaded->sha256.clear();
    if (pinned) {
      con_printf(kOut, "Error loading firmware: %s\n", file_error_text(status));
      con_event_error(std::string("Error loading firmware: ") + file_error_text(status), status,
                      file_error_text(status));
      return false;
    }
  }
  con_event_file(line.argument(0), *loaded, loaded->sha256, std::string());
  return con_pinned_digest_matches(line, loaded->sha256);
}

int con_run_waiting(const ParsedCommand& line, const ModuleId* chosen, FileContents* loaded) {
  // The file is loaded and checked once, before any wait: every module gets the same firmware, even when the file
  // is replaced during the run, and a file that cannot be used ends the run before it begins.
  if (!con_load_run_firmware(line, loaded)) return con_exit_code(RunOutcome::command_failed);
  const FileContents* firmware = line.command->firmware_file ? loaded : nullptr;
  // Ctrl+C is taken for the whole run: during a transfer it aborts the transfer, between modules it ends the run.
  con_guard_begin();
  RunTally tally;
  for (;;) {
    ModuleId found{};
    const DeviceHandle device = wait_for_module(chosen, &found);
    if (device == kInvalidDeviceHandle) break;
    const ModuleEnd end = run_on_module(line, device, found, firmware);
    dev_close(device);
    tally.add(end);
    report_module(tally.done, end, firmware);
    if (!line.has_option(OptionId::repeat) || con_interrupted() || !wait_for_removal(found)) break;
  }
  con_say_summary(tally, line.has_option(OptionId::repeat));
  con_guard_end();
  // A wait for one module that Ctrl+C ended before any came did nothing that was asked.
  if (tally.done == 0 && !line.has_option(OptionId::repeat)) return con_exit_code(RunOutcome::aborted);
  return con_exit_code(tally.failed == 0 ? RunOutcome::completed : RunOutcome::command_failed);
}
