// Backup: reads the connected module's firmware and saves it into a file chosen in a save dialog.
#include <cstdlib>
#include <cwchar>

#include "busy.h"
#include "z512/device/bootloader.h"
#include "commands.h"
#include "dialog_state.h"
#include "file_dialogs.h"
#include "z512/firmware/firmware_files.h"
#include "resource_ids.h"
#include "z512/device/transfer.h"
#include "taskbar_progress.h"
#include "transfer_guard.h"
#include "ui_ops.h"
#include "ui_texts.h"
#include "window_text.h"
#include "z512/firmware/firmware_text.h"

namespace {

// Proposes <device>_<version>_<date>.bin in the folder of the last save.
void propose_default_name(DialogState& state) {
  SavePath& save = state.save_path;
  if (save.path[0] == L'\0') save.file_offset = 0;
  if (save.file_offset >= kPathChars - 1) save.file_offset = 0;
  const std::wstring name = ui_wide(fw_dump_name(boot_device_name_text(state.bootrom), state.firmware));
  _snwprintf(save.path + save.file_offset, kPathChars - 1 - save.file_offset, L"%s", name.c_str());
  save.path[kPathChars - 1] = L'\0';
}

void read_and_save(DialogState& state) {
  DeviceError status = DEV_OK;
  ui_transfer_begin();
  if (!boot_open_session(state.device, &status)) {
    ui_transfer_end();
    ui_taskbar_failed();
    ui_disconnect();
    ui_report_failure(ui_text(T_CANNOT_OPEN_SESSION), ui_text(device_error_text_id(status)));
    return;
  }
  uint8_t* image = nullptr;
  const int read = fw_read_from_device(state.device, &state.bootrom, &state.firmware, &image, ui_progress, &status);
  boot_close_session(state.device, nullptr);
  ui_transfer_end();
  // An abort asked for by closing the window is the close's own doing: no box. A read that ended otherwise, also
  // while a close was waiting, is saved or reported as usual.
  if (!read && status != DEV_ABORTED) ui_taskbar_failed();
  if (!read && status == DEV_ABORTED) ui_taskbar_clear();
  if (!read && status == DEV_ABORTED && state.close_requested) return;
  if (!read) {
    if (status == DEV_ABORTED) {
      ui_report_abort();
    } else {
      ui_disconnect();
      ui_report_failure(ui_text(T_ERROR_READING_FLASH), ui_text(device_error_text_id(status)));
    }
    return;
  }

  ui_set_status(kStatusNormal, ui_text(T_WRITING_FILE));
  FileError file_status = FILE_OK;
  if (fw_save_bin(state.save_path.path, image, state.firmware.size, &file_status)) {
    ui_taskbar_clear();
    ui_set_status(kStatusNormal, ui_text(T_READY));
    MessageBoxW(state.dialog, ui_text(T_BACKUP_COMPLETE), ui_text(T_SUCCESS), MB_OK);
  } else {
    ui_taskbar_failed();
    ui_report_failure(ui_text(T_ERROR_WRITING_FILE), ui_text(file_error_text_id(file_status)));
  }
  std::free(image);
}

}  // namespace

void ui_backup() {
  DialogState& state = ui_state();
  if (!ui_enter_busy(true)) return;
  if (state.device == kInvalidDeviceHandle || state.firmware.size == 0) {
    ui_leave_busy();
    return;
  }
  propose_default_name(state);
  if (!ui_ask_save_path(state.save_path, state.dialog) || state.close_requested) {
    ui_leave_busy();
    return;
  }
  state.progress_label = ui_text(T_READING_FLASH);
  ui_set_status(kStatusNormal, ui_text(T_CONNECTING));
  read_and_save(state);
  ui_leave_busy();
}
