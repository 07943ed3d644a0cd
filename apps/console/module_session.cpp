#include "module_session.h"

#include "console_io.h"
#include "firmware_text.h"
#include "module_name.h"
#include "module_output.h"
#include "status_texts.h"
#include "z512/device/device_lock.h"

namespace {

constexpr ConsoleStream kOut = ConsoleStream::out;

// Only the one program on the machine that holds the lock talks to modules (on the fatal paths the system lets go
// of it when the process ends).
DeviceLock take_device_lock() {
  DeviceLockStatus status = DEV_LOCK_OK;
  const DeviceLock lock = dev_lock(kDeviceLockName, kDeviceLockWaitMs, &status);
  if (lock == kNoDeviceLock) {
    con_abort(status == DEV_LOCK_IN_USE ? "Device is in use by another program\n" : "Cannot lock device\n");
  }
  return lock;
}

// The chosen module alone: no other device object is opened.
DeviceHandle connect_chosen(ModuleId chosen) {
  dev_set_timeout(kRequestTimeoutMs);
  DeviceError status = DEV_OK;
  const DeviceHandle device = dev_open_module(chosen, kModuleDeviceType, &status);
  if (device == kInvalidDeviceHandle) {
    con_abort("Cannot connect to device %s: %s\n", con_module_name(chosen).c_str(), device_error_text(status));
  }
  con_report_found(dev_driver_label(chosen.driver), chosen.slot);
  return device;
}

DeviceHandle connect() {
  dev_set_timeout(kRequestTimeoutMs);
  int multiple = 0;
  const DeviceHandle device = dev_discover(kModuleDeviceType, con_report_found, &multiple);
  if (multiple) {
    con_write(kOut,
                  "Several modules are attached: \"z512fwtool l\" lists them, --module DRIVER:SLOT chooses one.\n");
    con_flush(kOut);
    con_write(ConsoleStream::err, "Multiple devices connected!");
  }
  if (device == kInvalidDeviceHandle) con_abort("Cannot connect to device\n");
  return device;
}

void print_bootrom(const BootromInfo& bootrom) {
  con_printf(kOut, "Connected to bootrom version %d.%02d on device %s\n", bootrom.bootrom_version >> 8,
                 bootrom.bootrom_version & 0xFF, bootrom.device_name);
  con_printf(kOut, "   Flash page size:       %d\n", bootrom.page_size);
  con_printf(kOut, "   Maximum firmware size: %lu\n", static_cast<unsigned long>(bootrom.max_firmware_size));
}

void print_firmware(const FirmwareInfo& firmware) {
  if (firmware.size == 0) {
    con_write(kOut, "No valid firmware found.\n");
    return;
  }
  con_printf(kOut, "Firmware found: version %s.\n", con_firmware_text(firmware, true).c_str());
}

// Says why the session failed, as the fatal path does, and ends the run there unless only the module failed.
bool session_failed(SessionFailure failure, const char* what, DeviceError status) {
  if (failure == SessionFailure::fatal) con_abort("%s: %s\n", what, device_error_text(status));
  con_flush(kOut);
  con_printf(ConsoleStream::err, "%s: %s\n", what, device_error_text(status));
  con_flush(ConsoleStream::err);
  return false;
}

}  // namespace

void con_report_found(const char* label, int slot) {
  con_printf(kOut, "Device found in %s slot %d\n", label, slot);
}

ModuleSession con_open_module(const ModuleId* chosen) {
  ModuleSession module;
  module.lock = take_device_lock();
  con_start_session(chosen != nullptr ? connect_chosen(*chosen) : connect(), SessionFailure::fatal, &module);
  return module;
}

void con_close_module(ModuleSession& module) {
  con_end_session(module, SessionFailure::fatal);
  dev_close(module.device);
  module.device = kInvalidDeviceHandle;
  dev_unlock(module.lock);
  module.lock = kNoDeviceLock;
}

bool con_start_session(DeviceHandle device, SessionFailure failure, ModuleSession* module) {
  module->device = device;
  DeviceError status = DEV_OK;
  if (!boot_open_session(device, &status)) return session_failed(failure, "Cannot open session", status);
  if (!boot_get_info(device, &module->bootrom, &status)) {
    session_failed(failure, "Cannot get bootrom information", status);
    boot_close_session(device, nullptr);
    return false;
  }
  print_bootrom(module->bootrom);

  con_write(kOut, "Querying firmware... ");
  if (!boot_read_firmware_info(device, &module->firmware, &status)) {
    session_failed(failure, "Cannot query firmware", status);
    boot_close_session(device, nullptr);
    return false;
  }
  con_write(kOut, "OK\n");
  print_firmware(module->firmware);
  return true;
}

bool con_end_session(const ModuleSession& module, SessionFailure failure) {
  DeviceError status = DEV_OK;
  if (!boot_close_session(module.device, &status)) return session_failed(failure, "Cannot close session", status);
  return true;
}

DeviceLock con_take_device_lock() {
  return take_device_lock();
}
