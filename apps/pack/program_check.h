// Whether a program file can become a one-click updater: a complete Windows windowed program that carries
// nothing after its last section, only its signature there, or the firmware container (signed afterwards or not).
#pragma once
#include <cstdint>
#include <string>

#include "z512/firmware/firmware_info.h"

enum class ProgramKind {
  cannot_open,       // missing, a folder, or not readable
  not_executable,    // no Windows executable's headers, or no sections
  not_windowed,      // an executable of another subsystem, such as a console program
  cut_short,         // the file ends before its last section does
  plain,             // nothing follows the last section: ready to carry firmware
  signed_program,    // only the certificate table of its signature follows the last section, up to the end
  carries_firmware,  // the firmware container follows the last section, perhaps signed after it was packed
  bad_signature,     // the headers point at a signature that is not exactly a certificate table ending the file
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
  // signed_program, or carries_firmware signed afterwards: the signature, which a copy of the program proper
  // leaves out; its directory entry and the header checksum then describe what is no longer there.
  bool signature = false;
  uint32_t signature_entry_offset = 0;  // the 8-byte security directory entry
  uint32_t checksum_offset = 0;         // the optional header's 4-byte CheckSum
};

ProgramCheck check_program(const std::string& path);
