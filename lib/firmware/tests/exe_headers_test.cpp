// The executable headers' fields beyond the overlay offset (which exe_container_test covers): what the packer
// checks before it copies a program.
#include <gtest/gtest.h>

#include "z512/byte_order.h"
#include "z512/firmware/exe_headers.h"
#include "z512/firmware/file_seam.h"
#include "z512/testing/files.h"
#include "z512/testing/pe_builder.h"
#include "z512/testing/test_programs.h"

namespace {

// Read from a file, as the loader and the packer read them.
bool headers_of(const Bytes& program, ExeHeaders* headers) {
  TempDir dir;
  write_file(dir / "a.exe", program);
  const FileHandle file = file_seam.open(file_name((dir / "a.exe").string().c_str()), FileOpenMode::read_existing);
  EXPECT_NE(file, kInvalidFileHandle);
  const bool read = read_exe_headers(file, headers);
  file_seam.close(file);
  return read;
}

TEST(ExeHeaders, FieldsOfAWindowedProgram) {
  ExeHeaders h;
  ASSERT_TRUE(headers_of(unstripped_program(), &h));
  EXPECT_EQ(h.nt_offset, 0x80u);
  EXPECT_EQ(h.sections_end, kProgramLength);
  EXPECT_TRUE(h.has_subsystem);
  EXPECT_EQ(h.subsystem, 2u);
  EXPECT_EQ(h.symbol_table, kProgramLength);
  EXPECT_FALSE(h.signature.present);

  ASSERT_TRUE(headers_of(console_program(), &h));
  EXPECT_EQ(h.subsystem, 3u);
  EXPECT_EQ(h.symbol_table, 0u);
}

TEST(ExeHeaders, SignatureEntryWhereASigningToolSetsIt) {
  ExeHeaders h;
  ASSERT_TRUE(headers_of(with_signature_entry(windowed_program(), 0x500, 0x400), &h));
  EXPECT_TRUE(h.signature.present);
  EXPECT_EQ(h.signature.address, 0x500u);
  EXPECT_EQ(h.signature.size, 0x400u);
  EXPECT_EQ(h.signature.entry_offset, kSignatureEntryAt);
  EXPECT_EQ(h.signature.checksum_offset, 0x80u + 24 + 64);

  // Fewer directories than the security directory's: no entry, whatever the bytes there say.
  Bytes few = with_signature_entry(windowed_program(), 0x500, 0x400);
  store_le32(&few[0x80 + 24 + 108], 4);
  ASSERT_TRUE(headers_of(few, &h));
  EXPECT_FALSE(h.signature.present);
}

// An optional header too short for a field has none of it, read from whatever follows in the file.
TEST(ExeHeaders, ShortOptionalHeaderHasNeitherSubsystemNorSignature) {
  PeLayout layout;
  layout.optional_header_size = 68;
  Bytes program = build_pe(layout);
  ExeHeaders h;
  ASSERT_TRUE(headers_of(program, &h));
  EXPECT_FALSE(h.has_subsystem);
  EXPECT_FALSE(h.signature.present);
  EXPECT_EQ(h.sections_end, 0x500u);
}

TEST(ExeHeaders, NoSectionsNoHeaders) {
  PeLayout layout;
  layout.sections.clear();
  ExeHeaders h;
  EXPECT_FALSE(headers_of(build_pe(layout), &h));
  EXPECT_EQ(h.sections_end, 0u);
}

}  // namespace
