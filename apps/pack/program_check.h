// Whether a program file can become a one-click updater: a complete Windows windowed program that carries
// nothing after its last section, or only the firmware container there.
#pragma once
#include <cstdint>
#include <string>

#include "firmware_info.h"

enum class ProgramKind {
  cannot_open,       // missing, a folder, or not readable
  not_executable,    // no Windows executable's headers, or no sections
  not_windowed,      // an executable of another subsystem, such as a console program
  cut_short,         // the file ends before its last section does
  plain,             // nothing follows the last section: ready to carry firmware
  carries_firmware,  // the firmware container follows the last section
  symbol_table,      // a symbol table follows the last section: the program was not linked stripped
  other_data,        // anything else follows the last section (a signature, an installer's payload...)
};

struct ProgramCheck {
  ProgramKind kind = ProgramKind::cannot_open;
  // The length of the program proper: where appended data starts. Valid from cut_short on.
  uint32_t overlay = 0;
  // carries_firmware: the descriptor of the carried image when it loads; firmware_loaded false otherwise.
  bool firmware_loaded = false;
  FirmwareInfo firmware = {};
};

ProgramCheck check_program(const std::string& path);
