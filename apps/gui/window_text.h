// What the window says about firmware and modules, in wide text: the libraries' texts (firmware_text.h, the
// device name) each converted once to UTF-16, and the descriptor lines that Connect, Update and a preloaded
// firmware show.
#pragma once
#include <cstdint>
#include <string>

#include "z512/device/bootloader.h"
#include "z512/firmware/firmware_info.h"

// A library's text (ASCII or UTF-8) in UTF-16; a byte that is no UTF-8 shows as U+FFFD. Never through the ANSI
// code page.
std::wstring ui_wide(const std::string& text);
// The module's device name as its text form gives it ("Z512").
std::wstring ui_device_name(const BootromInfo& bootrom);
// A version word: "1.05".
std::wstring ui_version_text(uint32_t version);
// The two lines under a descriptor's heading, each indented and ended by "\r\n": version, the thread locale's short
// date (no_date when it cannot be had), size; then the CRC-32 and, when fastrun is given, the FastRun state.
std::wstring ui_descriptor_lines(const FirmwareInfo& info, const wchar_t* no_date, const wchar_t* fastrun);
