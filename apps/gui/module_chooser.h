// The module chooser: when several modules are attached, the user picks the one to connect; and how the window
// names that module while connected to it.
#pragma once
#include "z512/device/module_list.h"

// Shows the modules as a modal dialog of the main window, with the entry preselected selected. True with the index
// of the chosen entry in *chosen on OK; false on Cancel, or when the dialog could not be shown.
bool ui_choose_module(const ModuleEntry* modules, int count, int preselected, int* chosen);

// Where a module sits, as the chooser's entries begin and as the window names the module it is connected to:
// driver label and slot ("vexousbu, slot 70"). Writes at most size - 1 characters and the terminator.
void ui_module_place_text(ModuleId id, wchar_t* text, int size);

// With several modules attached, the line that names the module the window is connected to, after the label text of
// that id ("Module: vexousbu, slot 70.", with a line break); with one module the empty text.
constexpr int kModuleLineChars = 128;
void ui_module_line(int label, wchar_t* line, int size);

// The chooser's entry for a module: driver label, slot, and its firmware version, that it has none, or why its query
// failed. Writes at most size - 1 characters and the terminator.
void ui_module_entry_text(const ModuleEntry& module, wchar_t* text, int size);
