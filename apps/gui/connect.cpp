// Connect: find the one module, or let the user choose one of several, query its boot loader and firmware, and
// show what it holds.
#include <string>

#include "busy.h"
#include "z512/device/bootloader.h"
#include "commands.h"
#include "z512/device/device.h"
#include "z512/device/device_lock.h"
#include "z512/device/module_list.h"
#include "dialog_state.h"
#include "module_chooser.h"
#include "resource_ids.h"
#include "ui_ops.h"
#include "ui_texts.h"
#include "window_text.h"

namespace {

// The name the boot loader of this module gives.
constexpr const char* kDeviceName = "Z512";

void show_module(DialogState& state, bool flash_partly_written) {
  wchar_t place[kModuleLineChars];
  ui_module_line(T_MODULE, place, kModuleLineChars);
  ui_print(PRINT_REPLACE, kMaxFormatted, state.dialog, IDC_INFO, L"%s %s. %s: %s\r\n%s: %lu %s. %s: %lu %s.\r\n%s",
           ui_text(T_CONNECTED_TO), ui_device_name(state.bootrom).c_str(), ui_text(T_BOOTROM_VERSION),
           ui_version_text(state.bootrom.bootrom_version).c_str(), ui_text(T_FLASH_PAGE),
           static_cast<unsigned long>(state.bootrom.page_size), ui_text(T_BYTES), ui_text(T_FLASH_CAPACITY),
           static_cast<unsigned long>(state.bootrom.max_firmware_size), ui_text(T_BYTES), place);

  const FirmwareInfo& firmware = state.firmware;
  if (flash_partly_written) {
    // The descriptor, written last, may still describe the old firmware, which the flash no longer holds whole:
    // nothing to show or back up until an update completes.
    state.firmware = FirmwareInfo{};
    ui_print(PRINT_APPEND_LINE, kMaxFormatted, state.dialog, IDC_INFO, L"%s", ui_text(T_FLASH_PARTLY_WRITTEN));
    ui_enable_control(IDC_BACKUP, false);
  } else if (firmware.size != 0) {
    const wchar_t* fastrun = ui_text((firmware.mode & 1) != 0 ? T_ON : T_OFF);
    const std::wstring lines = ui_descriptor_lines(firmware, L"???", fastrun);
    ui_print(PRINT_APPEND_LINE, kMaxFormatted, state.dialog, IDC_INFO, L"%s:\r\n%s", ui_text(T_ON_BOARD),
             lines.c_str());
    ui_enable_control(IDC_BACKUP, true);
  } else {
    state.firmware = FirmwareInfo{};
    ui_print(PRINT_APPEND_LINE, kMaxFormatted, state.dialog, IDC_INFO, L"%s", ui_text(T_NO_FIRMWARE));
  }
  SendDlgItemMessageW(state.dialog, IDC_FASTRUN, BM_SETCHECK, (state.firmware.mode & 1) != 0 ? 1 : 0, 0);
  ui_enable_control(IDC_UPDATE, true);
  EnableWindow(GetDlgItem(state.dialog, IDC_FASTRUN), TRUE);
  ui_set_status(kStatusNormal, ui_text(T_READY));
}

// Not connected: Backup, Update and the check box off, and the headline in red after an error box.
void show_failure(DialogState& state, int headline, int reason) {
  ui_enable_control(IDC_BACKUP, false);
  ui_enable_control(IDC_UPDATE, false);
  EnableWindow(GetDlgItem(state.dialog, IDC_FASTRUN), FALSE);
  ui_report_failure(ui_text(headline), ui_text(reason));
}

// The user cancelled the chooser: nothing failed. The window is not connected, as before Connect, and shows what it
// showed then (the preloaded firmware, for example); a connection that this Connect closed says it was closed.
void show_cancelled(DialogState& state, const std::wstring& info_before, bool was_connected) {
  ui_enable_control(IDC_BACKUP, false);
  ui_enable_control(IDC_UPDATE, false);
  EnableWindow(GetDlgItem(state.dialog, IDC_FASTRUN), FALSE);
  SetDlgItemTextW(state.dialog, IDC_INFO, was_connected ? ui_text(T_DISCONNECTED) : info_before.c_str());
  ui_set_status(kStatusNormal, ui_text(T_PROMPT_CONNECT));
}

// The module to query, or why there is none.
struct Found {
  DeviceHandle handle = kInvalidDeviceHandle;
  int reason = T_DEVICE_NOT_FOUND;
  bool cancelled = false;  // the user cancelled the chooser, or closed the window meanwhile
};

// The chosen module alone, under its lock; another program holding that lock is said as such.
Found open_chosen(ModuleId module) {
  Found found;
  DeviceLockStatus lock_status = DEV_LOCK_OK;
  found.handle = dev_open_module(module, kModuleDeviceType, nullptr, &lock_status);
  if (lock_status != DEV_LOCK_OK) found.reason = lock_status == DEV_LOCK_IN_USE ? T_DEVICE_IN_USE : T_INTERNAL_ERROR;
  return found;
}

// Several modules are attached: each is listed with its query, the user chooses one in the chooser, and that one
// alone is opened. The window is busy from here until Connect ends, so that no other command runs meanwhile.
Found choose_module(DialogState& state) {
  static ModuleEntry modules[kMaxModules];
  Found found;
  ui_enter_busy(false);
  const int count = dev_list_modules(kModuleDeviceType, modules, kMaxModules);
  if (count == 0) return found;  // unplugged meanwhile
  int preselected = 0;
  for (int i = 0; i < count; ++i) {
    const ModuleId id = modules[i].id;
    if (id.driver == state.chosen_module.driver && id.slot == state.chosen_module.slot) preselected = i;
  }
  int chosen = 0;
  if ((count > 1 && !ui_choose_module(modules, count, preselected, &chosen)) || state.close_requested) {
    found.cancelled = true;
    return found;
  }
  state.chosen_module = modules[chosen].id;
  state.several_modules = count > 1;
  return open_chosen(state.chosen_module);
}

// Nobody at the screen to choose: every module on both drivers counts, as z512fwtool l counts them, so that one
// module on each driver is several, never a guess. The one module is kept open; one that another program holds is
// found all the same, so that the run's report names the module it could not take.
Found find_only_module(DialogState& state) {
  FoundModule modules[2];
  const int count = dev_open_all(kModuleDeviceType, nullptr, nullptr, modules, 2);
  Found found;
  if (count == 1) {
    found.handle = modules[0].handle;
    if (found.handle == kInvalidDeviceHandle) {
      found.reason = T_DEVICE_IN_USE;
      state.module_found = true;
      state.found_module = modules[0].id;
    }
    return found;
  }
  // As discovery lets go of a pair: the later module first.
  for (int i = count - 1; i >= 0; --i) dev_close(modules[i].handle);
  if (count > 1) found.reason = T_MULTIPLE_DEVICES;
  return found;
}

Found find_module(DialogState& state, bool may_choose) {
  if (state.connected_to_choice) return open_chosen(state.chosen_module);
  if (state.unattended) return find_only_module(state);
  state.several_modules = false;
  int multiple = 0;
  int in_use = 0;
  Found found;
  found.handle = dev_discover(kModuleDeviceType, nullptr, &multiple, &in_use);
  if (in_use) found.reason = T_DEVICE_IN_USE;
  if (found.handle != kInvalidDeviceHandle || !multiple) return found;
  if (!may_choose) {
    found.reason = T_MULTIPLE_DEVICES;
    return found;
  }
  found = choose_module(state);
  if (found.handle != kInvalidDeviceHandle) state.connected_to_choice = true;
  return found;
}

// The headline of a failed query step.
int query_headline(uint32_t step) {
  switch (step) {
    case QUERY_SESSION_OPEN:
      return T_CANNOT_OPEN_SESSION;
    case QUERY_BOOTROM_INFO:
      return T_CANNOT_QUERY_BOOTROM;
    case QUERY_OTHER_DEVICE:
      return T_BOOTROM_QUERY_FAILED;
    default:
      return T_CANNOT_QUERY_FIRMWARE;
  }
}

void connect(bool may_choose) {
  DialogState& state = ui_state();
  const bool flash_partly_written = state.flash_partly_written;
  state.flash_partly_written = false;
  const bool was_connected = state.device != kInvalidDeviceHandle;
  const std::wstring info_before = was_connected ? std::wstring() : ui_info_text();
  // Connecting again keeps the module's lock across its own disconnect (this thread takes it once more), so that
  // no other program takes the module between.
  const DeviceLock kept = was_connected ? dev_lock_module(dev_module_id(state.device), 0, nullptr) : kNoDeviceLock;
  ui_disconnect();
  SetDlgItemTextW(state.dialog, IDC_INFO, L"");
  ui_set_status(kStatusNormal, ui_text(T_CONNECTING));

  const Found found = find_module(state, may_choose);
  dev_unlock(kept);
  const DeviceHandle handle = found.handle;
  if (handle == kInvalidDeviceHandle) {
    if (found.cancelled) {
      show_cancelled(state, info_before, was_connected);
    } else {
      show_failure(state, T_CANNOT_CONNECT, found.reason);
    }
    return;
  }

  state.module_found = true;
  state.found_module = dev_module_id(handle);
  // The session is closed after a failure too; after an answer the window closes it, whatever the module says.
  ModuleQuery how{};
  how.keep_session = 1;
  how.device_name = kDeviceName;
  ModuleEntry entry{};
  if (dev_query_module(handle, &how, &entry)) {
    state.bootrom = entry.bootrom;
    state.firmware = entry.firmware;
    state.reported_firmware = entry.firmware;
    state.device = handle;
    boot_close_session(handle, nullptr);
    show_module(state, flash_partly_written);
    return;
  }
  // Release the module: the device object, and with it the lock.
  dev_close(handle);
  const int reason = entry.failed_step == QUERY_OTHER_DEVICE ? T_INCOMPATIBLE : device_error_text_id(entry.status);
  show_failure(state, query_headline(entry.failed_step), reason);
}

}  // namespace

void ui_connect() {
  DialogState& state = ui_state();
  state.connected_to_choice = false;
  const bool was_busy = state.busy;
  connect(true);
  // The chooser keeps the window busy until Connect has ended.
  if (!was_busy) ui_leave_busy();
}

void ui_reconnect() {
  connect(false);
}
