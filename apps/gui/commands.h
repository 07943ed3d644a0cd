// The commands of the main dialog's buttons; each works on the one DialogState.
#pragma once

// Connect as its button runs it: finds the module anew and, when several are attached, lets the user choose one.
void ui_connect();
// Connects again to the module of the last Connect, as Update does after programming: a module chosen among several
// is opened alone, by its driver and slot, without asking again.
void ui_reconnect();
void ui_backup();
void ui_update();
// Update with nobody at the screen: the preloaded firmware with the FastRun bit as given, no question and no box,
// each page read back when asked, then Connect again and the module's descriptor checked. Runs inside the caller's
// busy state and returns the exit code of unattended.h. no_downgrade: a module holding a newer version is left alone
// (exit code 0, the outcome skipped).
int ui_update_unattended(bool fastrun, bool read_back, bool no_downgrade);
