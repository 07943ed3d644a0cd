// z512fwgui: reads its command line, loads its texts, preloads firmware, opens the main dialog and runs the
// message loop until the window is closed.
#include <windows.h>

#include <string>

#include "command_line.h"
#include "dialog_state.h"
#include "dll_search.h"
#include "main_dialog.h"
#include "preload.h"
#include "report_file.h"
#include "resource_ids.h"
#include "ui_texts.h"
#include "unattended.h"

namespace {

int start_show_command() {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  GetStartupInfoW(&startup);
  return (startup.dwFlags & STARTF_USESHOWWINDOW) != 0 ? startup.wShowWindow : SW_SHOWDEFAULT;
}

HWND create_main_dialog(HINSTANCE instance) {
  const LANGID language = ui_forced_language();
  if (language == 0) return CreateDialogParamW(instance, MAKEINTRESOURCEW(IDD_MAIN), nullptr, main_dialog_proc, 0);
  const DLGTEMPLATE* dialog_template = find_dialog_template(instance, IDD_MAIN, language);
  if (dialog_template == nullptr) return nullptr;
  return CreateDialogIndirectParamW(instance, dialog_template, nullptr, main_dialog_proc, 0);
}

void set_icons(HINSTANCE instance, HWND dialog) {
  HANDLE big = LoadImageW(instance, MAKEINTRESOURCEW(IDI_APP), IMAGE_ICON, 32, 32, LR_DEFAULTCOLOR);
  HANDLE small = LoadImageW(instance, MAKEINTRESOURCEW(IDI_APP), IMAGE_ICON, 16, 16, LR_DEFAULTCOLOR);
  SendMessageW(dialog, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big));
  SendMessageW(dialog, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small));
}

int run_message_loop(HWND dialog) {
  MSG message;
  for (;;) {
    const BOOL got = GetMessageW(&message, nullptr, 0, 0);
    if (got == -1) return -1;
    if (got == 0) return static_cast<int>(message.wParam);
    if (!IsDialogMessageW(dialog, &message)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
}

}  // namespace

// The wide command line carries the file name exactly; the ANSI one would put look-alikes or '?' in its place.
int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR, int) {
  restrict_dll_search();
  DialogState& state = ui_state();
  state.background_brush = CreateSolidBrush(GetSysColor(COLOR_BTNFACE));

  const CommandLine line = parse_command_line(__argc > 0 ? __argc - 1 : 0, __wargv + 1);
  if (line.help) {
    MessageBoxW(nullptr, kHelpText, L"Help", MB_OK);
    return 0;
  }
  state.unattended = line.mode != RunMode::window;
  if (line.not_understood) return kExitNotUnderstood;
  // The report is checked before any module is touched, as the console checks its --report: a file that cannot
  // be written ends the run with nothing done.
  std::string report;
  if (line.report != nullptr) {
    FileError status = FILE_OK;
    if (!ui_report_name(line.report, &report) || !report_file_check(report.c_str(), &status)) return kExitNoModule;
  }
  if (line.language != 0) ui_force_language(line.language);
  load_ui_texts(instance);

  preload_firmware(line.file_name);
  // Nobody at the screen to pick a file: an unattended run without firmware cannot do what it was started for;
  // nor with a file other than the one whose digest it was given.
  if (state.unattended && !state.preloaded.loaded) return kExitNotUnderstood;
  if (state.unattended && !preloaded_digest_matches(line.sha256)) return kExitNotUnderstood;

  state.dialog = create_main_dialog(instance);
  if (state.dialog == nullptr) {
    if (!state.unattended) MessageBoxW(nullptr, ui_text(T_INTERNAL_ERROR), ui_text(T_ERROR), MB_ICONERROR);
    return 1;
  }
  set_icons(instance, state.dialog);
  if (state.preloaded.loaded) show_preloaded_firmware(state.dialog);

  // /quiet never shows the window; it exists all the same, for the shutdown guard and the status it keeps.
  if (line.mode != RunMode::quiet) ShowWindow(state.dialog, start_show_command());
  if (state.unattended) {
    UnattendedRun run;
    run.fastrun = line.fastrun;
    run.verify = line.verify;
    run.module_named = line.module_named;
    run.module = line.module;
    run.report = report;
    run.no_downgrade = line.no_downgrade;
    ui_begin_unattended(state.dialog, run);
  }
  return run_message_loop(state.dialog);
}
