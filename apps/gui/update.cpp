// Update: programs the preloaded firmware, or a chosen file, into the connected module, then connects again.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "busy.h"
#include "commands.h"
#include "dialog_state.h"
#include "file_dialogs.h"
#include "firmware_checks.h"
#include "image_digest.h"
#include "module_chooser.h"
#include "resource_ids.h"
#include "taskbar_progress.h"
#include "transfer_guard.h"
#include "ui_ops.h"
#include "ui_texts.h"
#include "unattended.h"
#include "window_text.h"
#include "z512/device/bootloader.h"
#include "z512/device/transfer.h"
#include "z512/firmware/firmware_files.h"
#include "z512/firmware/firmware_text.h"

namespace {

// The image to program and its descriptor: the preloaded one, or one loaded from a chosen file (owned here).
struct UpdateImage {
  const uint8_t* image = nullptr;
  uint8_t* loaded = nullptr;
  FirmwareInfo info{};
  std::string sha256;  // of the file, over the bytes loaded; empty when it could not be taken
};

bool get_image(DialogState& state, UpdateImage& update) {
  const PreloadedFirmware& preloaded = state.preloaded;
  if (preloaded.loaded) {
    if (preloaded.info.size > state.bootrom.max_firmware_size) {
      ui_report_failure(ui_text(T_ERROR), ui_text(T_INVALID_FILE_SIZE));
      return false;
    }
    update.image = preloaded.image;
    update.info = preloaded.info;
    update.sha256 = preloaded.sha256;
    return true;
  }
  if (!ui_ask_open_path(state.open_path, state.dialog) || state.close_requested) return false;
  ui_set_status(kStatusNormal, ui_text(T_READING_FILE));
  FileError status = FILE_OK;
  if (!fw_load_bin(state.open_path.path, &update.loaded, state.bootrom.max_firmware_size, &update.info, &status)) {
    ui_report_failure(ui_text(T_ERROR_READING_FILE), ui_text(file_error_text_id(status)));
    return false;
  }
  update.image = update.loaded;
  if (!loaded_file_sha256(file_name(state.open_path.path), false, update.image, update.info.size, &update.sha256,
                          &status)) {
    update.sha256.clear();
  }
  return true;
}

bool confirmed(DialogState& state, const FirmwareInfo& info, const std::string& sha256) {
  // With several modules attached, the box names the one to be programmed, after an empty line.
  wchar_t module[kModuleLineChars] = L"\r\n";
  ui_module_line(T_MODULE_TO_UPDATE, module + 2, kModuleLineChars - 2);
  if (module[2] == L'\0') module[0] = L'\0';
  // What the module holds already, when that is newer firmware or this very version, after an empty line.
  std::wstring holds = ui_module_holds_line(state.firmware, info);
  if (!holds.empty()) holds = L"\r\n" + holds + L"\r\n";
  ui_set_status(kStatusNormal, L"");
  // While the question is asked the information box adds the file's digest, for a person to compare with the one
  // published beside the file; it shows what it showed before once the question is answered.
  const std::wstring info_before = ui_info_text();
  if (!sha256.empty()) {
    ui_print(PRINT_APPEND_LINE, kMaxFormatted, state.dialog, IDC_INFO, L"%s", ui_sha256_line(sha256).c_str());
  }
  const int answer = ui_message_box(kMaxFormatted, state.dialog, ui_text(T_COMMENCE_UPDATE),
                                    MB_OKCANCEL | MB_ICONQUESTION, L"%s:\r\n%s%s%s", ui_text(T_READY_TO_UPLOAD),
                                    ui_descriptor_lines(info, L"???", ui_text(info.mode == 1 ? T_ON : T_OFF)).c_str(),
                                    holds.c_str(), module);
  SetDlgItemTextW(state.dialog, IDC_INFO, info_before.c_str());
  return answer == IDOK && !state.close_requested;
}

// How programming ended.
enum class Programmed {
  not_attempted,  // the session did not open: nothing was sent to the flash
  done,
  aborted,
  failed,
};

// Reads every page back after programming and compares it with the image.
bool verify(DialogState& state, const UpdateImage& update, const FirmwareInfo& programmed, DeviceError* status) {
  state.progress_label = ui_text(T_VERIFYING_FLASH);
  return fw_verify_on_device(state.device, &state.bootrom, &programmed, update.image, nullptr, ui_progress, status) !=
         0;
}

// After programming, with the read-back asked for: the descriptor the module reports must be the one written in
// every field, the mode and the date included (programming itself compares its size and CRC-32 only), and then
// every page is read back. A field that differs is the reason, said in the window's words.
bool read_back_matches(DialogState& state, const UpdateImage& update, const FirmwareInfo& programmed,
                       DeviceError* status, std::wstring* reason) {
  DescriptorDifference difference;
  if (!fw_descriptor_difference(update.info, programmed, true, true, &difference)) {
    return verify(state, update, programmed, status);
  }
  *status = DEV_VERIFY_ERROR;
  wchar_t text[kMaxFormatted];
  _snwprintf(text, kMaxFormatted, ui_text(T_MODULE_STORES), ui_wide(difference.field).c_str(),
             ui_wide(difference.held).c_str(), ui_wide(difference.expected).c_str());
  text[kMaxFormatted - 1] = L'\0';
  *reason = text;
  return false;
}

// Programs the image (and reads it all back when asked), then shows the outcome.
Programmed program(DialogState& state, UpdateImage& update, bool read_back) {
  DeviceError status = DEV_OK;
  ui_set_status(kStatusNormal, ui_text(T_CONNECTING));
  ui_transfer_begin();
  if (!boot_open_session(state.device, &status)) {
    state.outcome.has_error_code = true;
    state.outcome.error_code = status;
    ui_transfer_end();
    ui_taskbar_failed();
    ui_disconnect();
    ui_report_failure(ui_text(T_CANNOT_OPEN_SESSION), ui_text(device_error_text_id(status)));
    return Programmed::not_attempted;
  }
  state.progress_label = ui_text(T_PROGRAMMING_FLASH);
  const FirmwareInfo programmed = update.info;
  int headline = T_ERROR_WRITING_FLASH;
  uint32_t pages_written = 0;
  const int programmed_ok = fw_write_to_device(state.device, &state.bootrom, &update.info, update.image, ui_progress,
                                               &status, &pages_written);
  int written = programmed_ok;
  std::wstring reason;  // empty: the text of the status
  if (written && read_back && !read_back_matches(state, update, programmed, &status, &reason)) {
    written = 0;
    headline = T_ERROR_VERIFYING_FLASH;
  }
  if (read_back) state.outcome.verified = written ? 1 : 0;
  if (!written) {
    state.outcome.has_error_code = true;
    state.outcome.error_code = status;
  }
  boot_close_session(state.device, nullptr);
  ui_transfer_end();
  if (written || status == DEV_ABORTED) {
    ui_taskbar_clear();
  } else {
    ui_taskbar_failed();
  }
  // An abort asked for by closing the window is the close's own doing: no box. Any other outcome, also one that
  // came while a close was waiting, is what happened to the module and is shown.
  if (!written && status == DEV_ABORTED && state.close_requested) return Programmed::aborted;
  // Once a page was written, the flash no longer holds the old firmware whole, while the descriptor, written last,
  // still describes it: the report says so, and so does the Connect that follows.
  state.flash_partly_written = !programmed_ok && pages_written > 0;
  const wchar_t* note = state.flash_partly_written ? ui_text(T_FLASH_PARTLY_WRITTEN) : nullptr;
  if (written) {
    state.firmware = update.info;
    ui_set_status(kStatusNormal, ui_text(T_READY));
    if (!state.unattended) MessageBoxW(state.dialog, ui_text(T_UPDATE_COMPLETE), ui_text(T_SUCCESS), MB_OK);
    return Programmed::done;
  }
  if (status == DEV_ABORTED) {
    ui_report_abort(note);
    return Programmed::aborted;
  }
  ui_disconnect();
  if (reason.empty()) reason = ui_text(device_error_text_id(status));
  ui_report_failure(ui_text(headline), reason.c_str(), note);
  return Programmed::failed;
}

bool same_firmware(const FirmwareInfo& a, const FirmwareInfo& b) {
  return a.version == b.version && a.date == b.date && a.size == b.size && a.crc32 == b.crc32 && a.mode == b.mode;
}

}  // namespace

void ui_update() {
  DialogState& state = ui_state();
  if (!ui_enter_busy(true)) return;
  if (state.device == kInvalidDeviceHandle) {
    ui_leave_busy();
    return;
  }
  UpdateImage update;
  if (!get_image(state, update)) {
    ui_leave_busy();
    return;
  }
  const bool fastrun = SendDlgItemMessageW(state.dialog, IDC_FASTRUN, BM_GETCHECK, 0, 0) == BST_CHECKED;
  update.info.mode = fastrun ? 1 : 0;
  if (!confirmed(state, update.info, update.sha256)) {
    std::free(update.loaded);
    if (!state.close_requested) ui_set_status(kStatusError, ui_text(T_ABORTED));
    ui_leave_busy();
    return;
  }
  const bool attempted = program(state, update, false) != Programmed::not_attempted;
  std::free(update.loaded);
  // A close that came while the outcome box was up ends the command here: the module gets nothing more but what
  // closing the window sends.
  if (attempted && !state.close_requested) ui_reconnect();
  ui_leave_busy();
}

int ui_update_unattended(bool fastrun, bool read_back, bool no_downgrade) {
  DialogState& state = ui_state();
  if (state.device == kInvalidDeviceHandle) return kExitNoModule;
  UpdateImage update;
  if (!get_image(state, update)) return kExitFailed;
  update.info.mode = fastrun ? 1 : 0;
  if (no_downgrade && ui_module_newer(state.firmware, update.info)) {
    // Left alone: nothing is sent to the flash, and the run did what was asked.
    state.outcome.skipped = true;
    state.outcome.verified = -1;
    state.outcome.message = ui_not_updated_text(state.firmware);
    ui_set_status(kStatusNormal, (std::wstring(ui_text(T_FIRMWARE_NOT_UPDATED)) + L".").c_str());
    return kExitUpdated;
  }
  // The check box shows the mode being programmed, as a person would have set it.
  SendDlgItemMessageW(state.dialog, IDC_FASTRUN, BM_SETCHECK, fastrun ? BST_CHECKED : BST_UNCHECKED, 0);
  switch (program(state, update, read_back)) {
    case Programmed::not_attempted:
      return kExitNoModule;  // the session did not open: nothing was sent to the flash
    case Programmed::aborted:
    case Programmed::failed:
      if (!state.close_requested) ui_reconnect();
      return kExitFailed;
    case Programmed::done:
      break;
  }
  // As the window's Update: connect again and see what the module now says it holds.
  const FirmwareInfo expected = update.info;
  ui_reconnect();
  if (state.device == kInvalidDeviceHandle) return kExitFailed;
  if (!same_firmware(state.firmware, expected)) {
    state.outcome.has_error_code = true;
    state.outcome.error_code = DEV_FLASH_MISMATCH;
    ui_report_failure(ui_text(T_ERROR_VERIFYING_FLASH), ui_text(T_FLASH_MISMATCH));
    return kExitFailed;
  }
  state.outcome.message = ui_text(T_UPDATE_COMPLETE);
  return kExitUpdated;
}
