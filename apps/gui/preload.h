// Firmware preloaded at start-up, and how the window shows it.
#pragma once
#include <windows.h>

// Loads the named file (typed_name: as given on the command line), or without a name the firmware appended to
// the program's own file, into the DialogState's preloaded record. A failure shows an ownerless error box
// (nothing when the program's own file simply carries no firmware, nor for an unattended run).
void preload_firmware(const wchar_t* typed_name);

// Adds the firmware's version to the window title and describes the firmware in the info box.
void show_preloaded_firmware(HWND dialog);
