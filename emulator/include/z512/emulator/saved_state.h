// Saving the emulated bus into a folder: DRIVER-SLOT.flash, DRIVER-SLOT.info per module, and requests.log.
#pragma once
#include <cstdint>
#include <string>

#include "z512/emulator/core.h"

// "version=0x%08X date=0x%08X size=%u crc32=0x%08X mode=0x%08X\n"
std::string emu_info_line(const EmuDescriptor& descriptor);
// "universal-5" and the like: the stem of a module's two files.
std::string emu_module_stem(uint32_t driver, uint32_t slot);

// Each writes one file into folder (created when missing). On failure, false with a reason in *error.
bool emu_save_module(const std::string& folder, const EmuModule& module, std::string* error);
bool emu_save_log(const std::string& folder, const std::string& log_text, std::string* error);
// Every module of the bus, then the log text (lines with their line ends).
bool emu_save_bus(const std::string& folder, const EmuBus& bus, const std::string& log_text, std::string* error);
