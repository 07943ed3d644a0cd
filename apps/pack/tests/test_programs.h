// Program files for the tests, in the layout of Windows executables (nothing a loader would run): a stripped
// windowed program, and the ways a program can be unfit to carry firmware.
#pragma once
#include <cstdint>
#include <vector>

using Bytes = std::vector<uint8_t>;

// A windowed (GUI subsystem) program with two sections and nothing after them; 0x500 bytes.
Bytes windowed_program();
// The same headers with the console subsystem.
Bytes console_program();
// A windowed program whose symbol table follows its last section, as when it is linked without -s.
Bytes unstripped_program();
// Where anything appended to these programs starts.
constexpr uint32_t kProgramLength = 0x500;

Bytes concat(Bytes a, const Bytes& b);
