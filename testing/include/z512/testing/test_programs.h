// Program files for the tests, in the layout of Windows executables (nothing a loader would run): a stripped
// windowed program, and the ways a program can be unfit to carry firmware.
#pragma once
#include <cstdint>

#include "z512/testing/files.h"

// A windowed (GUI subsystem) program with two sections and nothing after them; 0x500 bytes.
Bytes windowed_program();
// The same headers with the console subsystem.
Bytes console_program();
// A windowed program whose symbol table follows its last section, as when it is linked without -s.
Bytes unstripped_program();
// Where anything appended to these programs starts.
constexpr uint32_t kProgramLength = 0x500;

// The program with 16 data directories, its security directory entry (address, size) and header CheckSum set,
// as a signing tool leaves them; entry 0 and checksum 0 are how a copy without the signature has them.
Bytes with_signature_entry(Bytes program, uint32_t address, uint32_t size, uint32_t checksum = 0x0001F00D);
// A certificate table of one record (revision 2, signed data) of length bytes, a multiple of 8.
Bytes certificate_table(uint32_t length);
// The program signed as a signing tool does it: zeros up to an 8-byte boundary, then the certificate table of
// length bytes, described by the security directory entry.
Bytes signed_program(const Bytes& program, uint32_t length = 1024);
// Where the 8-byte security directory entry of these programs lies.
constexpr uint32_t kSignatureEntryAt = 0x80 + 24 + 112 + 4 * 8;

Bytes concat(Bytes a, const Bytes& b);
