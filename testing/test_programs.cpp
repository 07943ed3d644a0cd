/*
 * Builds PE images in memory for tests. Each starts from build_pe's default layout, has header
 * fields overwritten in place at fixed offsets, and may then get data appended past its end. A
 * signed image is made in that order: pad, point the header at the padded end, append the table
 * there.
 */
#include "z512/testing/test_programs.h"

#include "z512/byte_order.h"
#include "z512/testing/pe_builder.h"

namespace {

// Past the 4-byte signature and 20-byte file header, the optional header starts at +24. Offset 108
// for the directory count holds for PE32+ only; PE32 has it at 92.
constexpr uint32_t kNtOffset = 0x80;
constexpr uint32_t kSubsystemAt = kNtOffset + 24 + 68;
constexpr uint32_t kSymbolTableAt = kNtOffset + 12;
constexpr uint32_t kChecksumAt = kNtOffset + 24 + 64;
constexpr uint32_t kDirectoryCountAt = kNtOffset + 24 + 108;

Bytes program_of_subsystem(uint16_t subsystem) {
  Bytes program = build_pe(PeLayout{});
  store_le16(&program[kSubsystemAt], subsystem);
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
  store_le32(&program[kSymbolTableAt], kProgramLength);
  store_le32(&program[kSymbolTableAt + 4], 2);  // NumberOfSymbols
  return concat(program, Bytes(2 * 18 + 4, 0x2E));
}

Bytes concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

Bytes with_signature_entry(Bytes program, uint32_t address, uint32_t size, uint32_t checksum) {
  // The signature entry is directory 4, which loaders honour only if the count exceeds 4.
  store_le32(&program[kDirectoryCountAt], 16);
  store_le32(&program[kSignatureEntryAt], address);
  store_le32(&program[kSignatureEntryAt + 4], size);
  store_le32(&program[kChecksumAt], checksum);
  return program;
}

Bytes certificate_table(uint32_t length) {
  Bytes table(length);
  // The first eight bytes are overwritten below, so length must be at least 8.
  for (size_t i = 0; i < table.size(); ++i) table[i] = static_cast<uint8_t>(0x30 + i % 7);
  store_le32(&table[0], length);
  table[4] = 0x00;  // revision 2.0
  table[5] = 0x02;
  table[6] = 0x02;  // PKCS #7 signed data
  table[7] = 0x00;
  return table;
}

Bytes signed_program(const Bytes& program, uint32_t length) {
  Bytes padded = program;
  // Certificate tables start on an 8-byte boundary: 1021 bytes grow to 1024, while 1024 stay as
  // they are.
  padded.resize((padded.size() + 7) / 8 * 8, 0);
  const auto address = static_cast<uint32_t>(padded.size());
  return concat(with_signature_entry(padded, address, length), certificate_table(length));
}
