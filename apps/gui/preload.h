// Firmware preloaded at start-up, and how the window shows it.
#pragma once
#include <windows.h>

// Loads the named file (typed_name: as given on the command line), or without a name the firmware appended to
// the program's own file, into the DialogState's preloaded record. A failure shows an ownerless error box
// (nothing when the program's own file simply carries no firmware, nor for an unattended run).
void preload_firmware(const wchar_t* typed_name);

// Without a pinned digest (nullptr): true. Otherwise whether the preloaded file's SHA-256, taken over the bytes
// loaded, is the one given (64 hexadecimal digits, either case).
bool preloaded_digest_matches(const wchar_t* pinned);

// Adds the firmware's version to the window title and describes the firmware in the info box.
void show_preloaded_firmware(HWND dialog);
