/*
 * Builds small program images for the tests by patching header fields into what build_pe returns,
 * and joins byte strings so that callers can append data.
 */
#include "test_programs.h"

#include "pe_builder.h"

namespace {

constexpr uint32_t kNtOffset = 0x80;
// The 24 bytes are the PE signature (4) and the file header (20), so this is 0xDC.
constexpr uint32_t kSubsystemAt = kNtOffset + 24 + 68;
constexpr uint32_t kSymbolTableAt = kNtOffset + 12;

void put32(Bytes& b, uint32_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

Bytes program_of_subsystem(uint16_t subsystem) {
  Bytes program = build_pe(PeLayout{});
  program[kSubsystemAt] = static_cast<uint8_t>(subsystem);
  program[kSubsystemAt + 1] = static_cast<uint8_t>(subsystem >> 8);
  return program;
}

}  // namespace

Bytes windowed_program() {
  return program_of_subsystem(2);
}

Bytes console_program() {
  return program_of_subsystem(3);
}

Bytes unstripped_program() {
  Bytes program = windowed_program();
  put32(program, kSymbolTableAt, kProgramLength);
  put32(program, kSymbolTableAt + 4, 2);  // NumberOfSymbols
  // Two symbol records of 18 bytes, then the 4-byte string table size.
  return concat(program, Bytes(2 * 18 + 4, 0x2E));
}

Bytes concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
