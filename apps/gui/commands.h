// The commands of the main dialog's buttons; each works on the one DialogState.
#pragma once

// Connect as its button runs it: finds the module anew and, when several are attached, lets the user choose one.
void ui_connect();
// Connects again to the module of the last Connect, as Update does after programming: a module chosen among several
// is opened alone, by its driver and slot, without asking again.
void ui_reconnect();
void ui_backup();
void ui_update();
