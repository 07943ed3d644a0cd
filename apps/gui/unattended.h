// An update with nobody at the screen (/quiet, /passive): the preloaded firmware is programmed into the one module
// (or the one named), checked, and the program ends with an exit code that a deployment tool reads.
#pragma once
#include <windows.h>

#include <string>

#include "z512/device/device.h"

// The exit codes of an unattended run: the console's table.
constexpr int kExitUpdated = 0;  // programmed, and the module reports the firmware that was programmed
// no module, several and none named, in use, or its session or query failed; or the report file cannot be written
constexpr int kExitNoModule = 1;
constexpr int kExitNotUnderstood = 2;  // the command line was not understood, or no firmware could be preloaded
constexpr int kExitFailed = 3;         // programming, reading back or the check failed, or it was aborted

struct UnattendedRun {
  bool fastrun = false;
  bool verify = false;
  bool module_named = false;
  ModuleId module{DRIVER_UNIVERSAL, 0};
  std::string report;  // /report: the file's name as UTF-8; empty: no report
  bool no_downgrade = false;  // /nodowngrade: a module holding a newer version is left alone
};

// "z512fwgui 1.00": the program and its version, as a report names them (the window's caption shows the same).
constexpr const char kGuiProgramAndVersion[] = "z512fwgui 1.00";

// The report's file name as UTF-8, for /report; false when the name is no valid UTF-16 (a lone surrogate), which
// no file of the system could be told apart by.
bool ui_report_name(const wchar_t* typed_name, std::string* name);

// The message that starts the run once the message loop runs, so that a shown window is drawn first.
constexpr UINT kRunUnattendedMessage = WM_APP + 1;

// Keeps the run's options and posts its start to the dialog.
void ui_begin_unattended(HWND dialog, const UnattendedRun& run);
// Runs it, inside the busy state from the first request to the last, and appends its report line when asked (for
// the module it found or was named; none when no module was found at all); then closes the window, which ends the
// program with the run's exit code. A report line that cannot be written makes an update that passed exit 3.
void ui_run_unattended();
