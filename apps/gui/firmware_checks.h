// What the window says and checks about the firmware it is about to program, beside the descriptor: the module's
// firmware against the image (Update's confirmation, /nodowngrade) and the file's SHA-256 (the information box,
// /sha256).
#pragma once
#include <string>

#include "z512/firmware/firmware_info.h"

// "1.07 (3/1/2010)": the version and the thread locale's short date (no date: the version alone).
std::wstring ui_version_and_date(const FirmwareInfo& info);
// Whether the module holds valid firmware of a higher version than the image's (the console's --no-downgrade).
bool ui_module_newer(const FirmwareInfo& module, const FirmwareInfo& image);
// What Update's confirmation adds: "The module holds a newer firmware:" and, on a line of its own, "  1.07
// (3/1/2010)." when the module's is newer; "The module already holds this version." for the same version and date;
// empty otherwise.
std::wstring ui_module_holds_line(const FirmwareInfo& module, const FirmwareInfo& image);
// What an unattended run with /nodowngrade says of a newer module, for the status line and the report:
// "Firmware not updated. The module holds a newer firmware: 1.07 (3/1/2010)."
std::wstring ui_not_updated_text(const FirmwareInfo& module);
// "SHA-256: " and the 64 digits, the line the information box adds for a preloaded or chosen file.
std::wstring ui_sha256_line(const std::string& hex);
