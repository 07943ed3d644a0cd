#include "module_session.h"

#include <string>

#include "console_io.h"
#include "module_name.h"
#include "module_output.h"
#include "run_events.h"
#include "status_texts.h"
#include "z512/device/device_lock.h"
#include "z512/device/module_list.h"
#include "z512/firmware/firmware_text.h"

namespace {

constexpr ConsoleStream kOut = ConsoleStream::out;

// The name of the module discovery reported last on this thread: the one module a run goes on with. A run over
// several modules reports each module on its own thread.
thread_local std::string g_found_name;

// The chosen module alone: no other device object is opened, and none at all while another program holds the
// module's lock (on the fatal paths the system lets go of the lock when the process ends).
DeviceHandle connect_chosen(ModuleId chosen, std::string* name) {
  DeviceError status = DEV_OK;
  DeviceLockStatus lock_status = DEV_LOCK_OK;
  const DeviceHandle device = dev_open_module(chosen, kModuleDeviceType, &status, &lock_status);
  if (lock_status != DEV_LOCK_OK) con_abort("%s", con_lock_failure_text(lock_status));
  if (device == kInvalidDeviceHandle) {
    con_abort_status(RunOutcome::aborted, status, device_error_text(status), "Cannot connect to device %s: %s\n",
                     module_name_text(chosen).c_str(), device_error_text(status));
  }
  con_report_found(dev_driver_label(chosen.driver), chosen.slot);
  *name = module_name_text(chosen);
  return device;
}

DeviceHandle connect(std::string* name) {
  int multiple = 0;
  int in_use = 0;
  const DeviceHandle device = dev_discover(kModuleDeviceType, con_report_found, &multiple, &in_use);
  if (multiple) {
    con_write(kOut,
                  "Several modules are attached: \"z512fwtool l\" lists them, --module DRIVER:SLOT chooses one.\n");
    con_flush(kOut);
    con_abort_several_modules();
  }
  if (in_use) con_abort("%s", con_lock_failure_text(DEV_LOCK_IN_USE));
  if (device == kInvalidDeviceHandle) con_abort("Cannot connect to device\n");
  *name = g_found_name;
  return device;
}

void print_bootrom(const BootromInfo& bootrom) {
  con_printf(kOut, "Connected to bootrom version %s on device %s\n", fw_version_text(bootrom.bootrom_version).c_str(),
                 boot_device_name_text(bootrom).c_str());
  con_printf(kOut, "   Flash page size:       %d\n", bootrom.page_size);
  con_printf(kOut, "   Maximum firmware size: %lu\n", static_cast<unsigned long>(bootrom.max_firmware_size));
}

void print_firmware(const FirmwareInfo& firmware) {
  if (firmware.size == 0) {
    con_write(kOut, "No valid firmware found.\n");
    return;
  }
  con_printf(kOut, "Firmware found: version %s.\n", fw_descriptor_text(firmware, true).c_str());
}

// Says why the session failed, as the fatal path does, and ends the run there unless only the module failed:
// as an aborted run, or as a failed command once a flash request was sent. The reason is kept as the module's
// outcome for a report.
bool session_failed(ModuleSession* module, SessionFailure failure, const char* what, DeviceError status,
                    RunOutcome fatal = RunOutcome::aborted) {
  if (failure == SessionFailure::fatal) {
    con_abort_status(fatal, status, device_error_text(status), "%s: %s\n", what, device_error_text(status));
  }
  module->result.message = std::string(what) + ": " + device_error_text(status);
  module->result.has_error = true;
  module->result.error_code = status;
  module->result.error_text = device_error_text(status);
  con_flush(kOut);
  con_printf(ConsoleStream::err, "%s: %s\n", what, device_error_text(status));
  con_flush(ConsoleStream::err);
  return false;
}

}  // namespace

void con_report_found(const char* label, int slot) {
  con_printf(kOut, "Device found in %s slot %d\n", label, slot);
  g_found_name = std::string(label != nullptr ? label : "?") + ":" + std::to_string(slot);
}

ModuleSession con_open_module(const ModuleId* chosen) {
  ModuleSession module;
  const DeviceHandle device = chosen != nullptr ? connect_chosen(*chosen, &module.name) : connect(&module.name);
  con_start_session(device, SessionFailure::fatal, &module);
  return module;
}

void con_close_module(ModuleSession& module) {
  con_end_session(module, SessionFailure::fatal);
  dev_close(module.device);
  module.device = kInvalidDeviceHandle;
}

bool con_start_session(DeviceHandle device, SessionFailure failure, ModuleSession* module) {
  module->device = device;
  ModuleQuery how{};
  how.keep_session = 1;
  how.leave_on_failure = failure == SessionFailure::fatal ? 1 : 0;
  // The bootrom lines show before the descriptor is asked for, so that a slow module shows where it stands.
  how.context = module;
  how.bootrom_read = [](const ModuleEntry* entry, void* context) {
    auto* queried = static_cast<ModuleSession*>(context);
    queried->bootrom = entry->bootrom;
    queried->bootrom_read = true;
    print_bootrom(entry->bootrom);
    con_write(kOut, "Querying firmware... ");
  };
  ModuleEntry entry{};
  if (!dev_query_module(device, &how, &entry)) {
    const char* what = con_query_failure_text(entry.failed_step);
    con_event_module_failed(module->name, entry.status, device_error_text(entry.status),
                            std::string(what) + ": " + device_error_text(entry.status));
    return session_failed(module, failure, what, entry.status);
  }
  module->bootrom = entry.bootrom;
  module->firmware = entry.firmware;
  con_write(kOut, "OK\n");
  print_firmware(module->firmware);
  con_event_module(*module);
  return true;
}

bool con_end_session(ModuleSession& module, SessionFailure failure) {
  DeviceError status = DEV_OK;
  if (!boot_close_session(module.device, &status)) {
    if (failure == SessionFailure::module) {
      con_event_error(std::string("Cannot close session: ") + device_error_text(status), status,
                      device_error_text(status), module.name);
    }
    return session_failed(&module, failure, "Cannot close session", status,
                          module.flash_requested ? RunOutcome::command_failed : RunOutcome::aborted);
  }
  return true;
}

const char* con_lock_failure_text(DeviceLockStatus status) {
  return status == DEV_LOCK_IN_USE ? "Device is in use by another program\n" : "Cannot lock device\n";
}

const char* con_query_failure_text(uint32_t step) {
  switch (step) {
    case QUERY_SESSION_OPEN:
      return "Cannot open session";
    case QUERY_BOOTROM_INFO:
      return "Cannot get bootrom information";
    case QUERY_FIRMWARE_INFO:
      return "Cannot query firmware";
    case QUERY_IN_USE:
      return "Device is in use by another program";
    default:
      return "Cannot close session";
  }
}
