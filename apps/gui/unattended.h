// An update with nobody at the screen (/quiet, /passive): the preloaded firmware is programmed into the one module
// (or the one named), checked, and the program ends with an exit code that a deployment tool reads.
#pragma once
#include <windows.h>

#include "z512/device/device.h"

// The exit codes of an unattended run: the console's table.
constexpr int kExitUpdated = 0;        // programmed, and the module reports the firmware that was programmed
constexpr int kExitNoModule = 1;       // no module, several and none named, in use, or its session or query failed
constexpr int kExitNotUnderstood = 2;  // the command line was not understood, or no firmware could be preloaded
constexpr int kExitFailed = 3;         // programming, reading back or the check failed, or it was aborted

struct UnattendedRun {
  bool fastrun = false;
  bool verify = false;
  bool module_named = false;
  ModuleId module{DRIVER_UNIVERSAL, 0};
};

// The message that starts the run once the message loop runs, so that a shown window is drawn first.
constexpr UINT kRunUnattendedMessage = WM_APP + 1;

// Keeps the run's options and posts its start to the dialog.
void ui_begin_unattended(HWND dialog, const UnattendedRun& run);
// Runs it, inside the busy state from the first request to the last; then closes the window, which ends the
// program with the run's exit code.
void ui_run_unattended();
