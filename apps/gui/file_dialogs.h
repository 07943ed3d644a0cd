// The save and open dialogs of Backup and Update, filled as those commands need them.
#pragma once
#include "dialog_state.h"

// Each returns true when the user chose a file; the path is then in the record's path buffer.
bool ui_ask_save_path(SavePath& save_path, HWND owner);
bool ui_ask_open_path(OpenPath& open_path, HWND owner);
