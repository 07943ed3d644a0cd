// The module chooser: when several modules are attached, the user picks the one to connect.
#pragma once
#include "z512/device/module_list.h"

// Shows the modules as a modal dialog of the main window, with the entry preselected selected. True with the index
// of the chosen entry in *chosen on OK; false on Cancel, or when the dialog could not be shown.
bool ui_choose_module(const ModuleEntry* modules, int count, int preselected, int* chosen);

// The chooser's entry for a module: driver label, slot, and its firmware version, that it has none, or why its query
// failed. Writes at most size - 1 characters and the terminator.
void ui_module_entry_text(const ModuleEntry& module, wchar_t* text, int size);
