#include "unattended.h"

#include <chrono>

#include "busy.h"
#include "commands.h"
#include "dialog_state.h"
#include "host_facts.h"
#include "module_name.h"
#include "report_file.h"
#include "report_record.h"
#include "sha256.h"
#include "status_texts.h"

namespace {

UnattendedRun g_run;
bool g_started = false;

// UTF-16 as UTF-8; false on a lone surrogate when strict, otherwise it becomes U+FFFD.
bool utf8_of(const std::wstring& text, bool strict, std::string* utf8) {
  utf8->clear();
  if (text.empty()) return true;
  const DWORD flags = strict ? WC_ERR_INVALID_CHARS : 0;
  const int chars = static_cast<int>(text.size());
  const int bytes = WideCharToMultiByte(CP_UTF8, flags, text.data(), chars, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return false;
  utf8->resize(static_cast<size_t>(bytes));
  return WideCharToMultiByte(CP_UTF8, flags, text.data(), chars, &(*utf8)[0], bytes, nullptr, nullptr) == bytes;
}

std::string utf8_text(const std::wstring& text) {
  std::string utf8;
  utf8_of(text, false, &utf8);
  return utf8;
}

// What the run knew of the module once it had connected the first time.
struct RunStart {
  std::chrono::system_clock::time_point time;
  std::chrono::steady_clock::time_point steady;
  bool connected = false;
  BootromInfo bootrom{};
  FirmwareInfo before{};
};

// Appends the run's line; false when it could not be written.
bool append_report(const RunStart& start, int code) {
  const DialogState& state = ui_state();
  ReportRecord record;
  record.started = start.time;
  record.duration_ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start.steady).count();
  record.computer = host_computer_name();
  record.program = kGuiProgramAndVersion;
  record.command = "w";
  record.module = module_name_text(state.module_found ? state.found_module : g_run.module);
  record.bootrom_known = start.connected;
  record.device = boot_device_name_text(start.bootrom);
  record.bootrom_version = start.bootrom.bootrom_version;
  record.before = start.before;
  // What the module says it holds now; nothing known when it is no longer connected.
  record.after = state.device != kInvalidDeviceHandle ? state.reported_firmware : FirmwareInfo{};
  record.file = utf8_text(state.preloaded.full_path);
  FileError status = FILE_OK;
  record.file_sha256 = state.preloaded.sha256;  // of the bytes loaded, when it could be taken
  if (record.file_sha256.empty() && !file_sha256(record.file.c_str(), &record.file_sha256, &status)) {
    record.file_sha256.clear();
  }
  record.has_mode = true;
  record.mode = g_run.fastrun ? 1 : 0;
  record.verified = state.outcome.verified;
  const RunOutcome& outcome = state.outcome;
  const bool aborted = outcome.has_error_code && outcome.error_code == DEV_ABORTED;
  const char* passed = outcome.skipped ? "skipped" : "passed";
  record.outcome = code == kExitUpdated ? passed : aborted ? "aborted" : "failed";
  record.message = utf8_text(outcome.message);
  record.has_error = code != kExitUpdated;
  if (record.has_error && outcome.has_error_code) {
    record.error_code = outcome.error_code;
    record.error_text = device_error_text(outcome.error_code);
  }
  return report_file_append(g_run.report.c_str(), report_line(record), &status);
}

}  // namespace

bool ui_report_name(const wchar_t* typed_name, std::string* name) {
  return utf8_of(typed_name, true, name) && !name->empty();
}

void ui_begin_unattended(HWND dialog, const UnattendedRun& run) {
  g_run = run;
  g_started = true;
  PostMessageW(dialog, kRunUnattendedMessage, 0, 0);
}

void ui_run_unattended() {
  DialogState& state = ui_state();
  // Only the run the command line asked for, once: the same message posted by another program does nothing.
  if (!g_started || !state.unattended) return;
  g_started = false;
  if (!ui_enter_busy(true)) return;
  state.outcome = RunOutcome{};
  state.outcome.verified = g_run.verify ? 0 : -1;
  RunStart start;
  start.time = std::chrono::system_clock::now();
  start.steady = std::chrono::steady_clock::now();
  if (g_run.module_named) {
    // Opened alone by its driver and slot, as a module chosen in the window's chooser is.
    state.chosen_module = g_run.module;
    state.connected_to_choice = true;
  }
  // Connecting without the chooser: several modules and none named are a failure, never a guess.
  ui_reconnect();
  start.connected = state.device != kInvalidDeviceHandle;
  if (start.connected) {
    start.bootrom = state.bootrom;
    start.before = state.reported_firmware;
  }
  int code = kExitNoModule;
  if (state.close_requested) {
    code = kExitFailed;  // closed, or the session ended, before anything was sent to the flash
  } else if (state.device != kInvalidDeviceHandle) {
    code = ui_update_unattended(g_run.fastrun, g_run.verify, g_run.no_downgrade);
  }
  const bool reported =
      g_run.report.empty() || !(state.module_found || g_run.module_named) || append_report(start, code);
  if (!reported && code == kExitUpdated) code = kExitFailed;
  state.exit_code = code;
  state.close_requested = true;  // leaving the busy state closes the window
  ui_leave_busy();
}
