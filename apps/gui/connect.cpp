// Connect: find the one module, query its boot loader and firmware, and show what it holds.
#include <cstdlib>
#include <cstring>

#include "busy.h"
#include "z512/device/bootloader.h"
#include "commands.h"
#include "z512/device/device.h"
#include "z512/device/device_lock.h"
#include "dialog_state.h"
#include "resource_ids.h"
#include "ui_ops.h"
#include "ui_texts.h"

namespace {

constexpr uint32_t kRequestTimeoutMs = 2000;
constexpr int32_t kDeviceType = 31;
constexpr char kDeviceName[5] = {'Z', '5', '1', '2', '\0'};

void show_module(DialogState& state) {
  wchar_t* name = ui_device_name(state.bootrom);
  ui_print(PRINT_REPLACE, kMaxFormatted, state.dialog, IDC_INFO, L"%s %s. %s: %u.%02u\r\n%s: %lu %s. %s: %lu %s.\r\n",
           ui_text(T_CONNECTED_TO), name != nullptr ? name : L"???", ui_text(T_BOOTROM_VERSION),
           static_cast<unsigned>(state.bootrom.bootrom_version >> 8),
           static_cast<unsigned>(state.bootrom.bootrom_version & 0xFF), ui_text(T_FLASH_PAGE),
           static_cast<unsigned long>(state.bootrom.page_size), ui_text(T_BYTES), ui_text(T_FLASH_CAPACITY),
           static_cast<unsigned long>(state.bootrom.max_firmware_size), ui_text(T_BYTES));
  std::free(name);

  const FirmwareInfo& firmware = state.firmware;
  if (firmware.size != 0) {
    wchar_t* date = ui_format_date(firmware.date);
    ui_print(PRINT_APPEND_LINE, kMaxFormatted, state.dialog, IDC_INFO,
             L"%s:\r\n  %s %u.%02u (%s), %lu %s.\r\n  %s %08lX, %s %s\r\n", ui_text(T_ON_BOARD), ui_text(T_VERSION),
             static_cast<unsigned>(firmware.version >> 8), static_cast<unsigned>(firmware.version & 0xFF),
             date != nullptr ? date : L"???", static_cast<unsigned long>(firmware.size), ui_text(T_BYTES),
             ui_text(T_CRC32), static_cast<unsigned long>(firmware.crc32), ui_text(T_FASTRUN),
             ui_text((firmware.mode & 1) != 0 ? T_ON : T_OFF));
    std::free(date);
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

void show_failure(DialogState& state, int headline, int reason) {
  ui_enable_control(IDC_BACKUP, false);
  ui_enable_control(IDC_UPDATE, false);
  EnableWindow(GetDlgItem(state.dialog, IDC_FASTRUN), FALSE);
  ui_report_failure(ui_text(headline), ui_text(reason));
}

}  // namespace

void ui_connect() {
  DialogState& state = ui_state();
  // Connecting again keeps the lock across its own disconnect, so that no other program takes the module between.
  DeviceLock lock = state.device_lock;
  state.device_lock = kNoDeviceLock;
  ui_disconnect();
  SetDlgItemTextW(state.dialog, IDC_INFO, L"");
  ui_set_status(kStatusNormal, ui_text(T_CONNECTING));

  int headline = T_CANNOT_CONNECT;
  int reason = T_DEVICE_NOT_FOUND;
  if (lock == kNoDeviceLock) {
    DeviceLockStatus lock_status = DEV_LOCK_OK;
    lock = dev_lock(kDeviceLockName, kDeviceLockWaitMs, &lock_status);
    if (lock == kNoDeviceLock) {
      show_failure(state, headline, lock_status == DEV_LOCK_IN_USE ? T_DEVICE_IN_USE : T_INTERNAL_ERROR);
      return;
    }
  }
  dev_set_timeout(kRequestTimeoutMs);

  int multiple = 0;
  const DeviceHandle handle = dev_discover(kDeviceType, nullptr, &multiple);
  if (handle == kInvalidDeviceHandle) {
    if (multiple) reason = T_MULTIPLE_DEVICES;
    dev_unlock(lock);
    show_failure(state, headline, reason);
    return;
  }

  DeviceError status = DEV_OK;
  bool session_open = false;
  if (!boot_open_session(handle, &status)) {
    headline = T_CANNOT_OPEN_SESSION;
    reason = device_error_text_id(status);
  } else {
    session_open = true;
    if (!boot_get_info(handle, &state.bootrom, &status)) {
      headline = T_CANNOT_QUERY_BOOTROM;
      reason = device_error_text_id(status);
    } else if (std::memcmp(state.bootrom.device_name, kDeviceName, sizeof kDeviceName) != 0) {
      headline = T_BOOTROM_QUERY_FAILED;
      reason = T_INCOMPATIBLE;
    } else if (!boot_read_firmware_info(handle, &state.firmware, &status)) {
      headline = T_CANNOT_QUERY_FIRMWARE;
      reason = device_error_text_id(status);
    } else {
      state.device = handle;
      state.device_lock = lock;
      boot_close_session(handle, nullptr);
      show_module(state);
      return;
    }
  }
  // Release the module: the session if it was opened, then the device object, then the lock.
  if (session_open) boot_close_session(handle, nullptr);
  dev_close(handle);
  dev_unlock(lock);
  show_failure(state, headline, reason);
}
