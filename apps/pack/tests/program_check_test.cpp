/*
 * Runs check_program on program files made up in memory and compares what it reports: the kind of
 * file, the offset where the sections end, the firmware descriptor and the places of the
 * certificate entry and the checksum. The two parameterized suites are tables of a name, a builder
 * and the expected answer; their test bodies write the built bytes into a TempDir and check that
 * path. The cases start mainly from windowed_program, which ends with its last section at 0x500,
 * and add or change one thing, so a failing case points at one rule.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "z512/testing/pe_builder.h"
#include "program_check.h"
#include "sample_image.h"
#include "z512/testing/case_name.h"
#include "z512/testing/files.h"
#include "z512/testing/test_programs.h"

namespace fs = std::filesystem;

namespace {

// The digits must agree with the numbers expected below: "0105" comes back as 0x0105 and
// "20090616" as 0x20090616, digit for digit.
const Bytes kImage = make_sample_image(1000, "0105", "20090616");

// The program is held as a function, so its bytes are built when the test runs and not while the
// table is set up.
struct CheckCase {
  std::string name;
  std::function<Bytes()> program;
  ProgramKind kind;
  bool firmware_loaded;
  // GoogleTest finds this friend by argument-dependent lookup and prints the name instead of the
  // raw bytes of the struct.
  friend void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.name; }
};

class ProgramChecks : public testing::TestWithParam<CheckCase> {};

TEST_P(ProgramChecks, TellWhatTheFileIs) {
  const CheckCase& c = GetParam();
  TempDir dir;
  write_file(dir / "program.exe", c.program());
  const ProgramCheck check = check_program((dir / "program.exe").string());
  EXPECT_EQ(check.kind, c.kind);
  // This relies on the order in ProgramKind: from cut_short on, overlay must be the end of the
  // sections as the headers give it. Earlier kinds are not checked for it, so a new enumerator has
  // to go on the right side.
  if (c.kind >= ProgramKind::cut_short) {
    EXPECT_EQ(check.overlay, kProgramLength);
  }
  EXPECT_EQ(check.firmware_loaded, c.firmware_loaded);
  if (c.firmware_loaded) {
    EXPECT_EQ(check.firmware.version, 0x0105u);
    EXPECT_EQ(check.firmware.date, 0x20090616u);
    EXPECT_EQ(check.firmware.size, kImage.size());
  }
}

Bytes damaged_container() {
  Bytes c = container(kImage);
  // The flipped byte lies 516 bytes in, far behind the tag that starts the container, so the file
  // keeps its kind and only loading the image fails.
  c[16 + 500] ^= 0xFF;
  return c;
}

INSTANTIATE_TEST_SUITE_P(
    Pack, ProgramChecks,
    testing::Values(
        CheckCase{"PlainWindowedProgram", windowed_program, ProgramKind::plain, false},
        CheckCase{"CarriesFirmware", [] { return concat(windowed_program(), container(kImage)); },
                  ProgramKind::carries_firmware, true},
        // Still our container, so --replace may take its place; what it holds cannot be shown.
        CheckCase{"CarriesADamagedContainer", [] { return concat(windowed_program(), damaged_container()); },
                  ProgramKind::carries_firmware, false},
        CheckCase{"CarriesJustTheTag",
                  [] {
                    // The four tag bytes alone decide the kind; with nothing behind them there is
                    // no image to load.
                    return concat(windowed_program(), {'B', 'I', 'N', ':'});
                  },
                  ProgramKind::carries_firmware, false},
        CheckCase{"OtherDataAppended", [] { return concat(windowed_program(), Bytes(300, 0x55)); },
                  ProgramKind::other_data, false},
        CheckCase{"OneByteAppended", [] { return concat(windowed_program(), {0}); }, ProgramKind::other_data, false},
        CheckCase{"SymbolTableAppended", unstripped_program, ProgramKind::symbol_table, false},
        CheckCase{"ConsoleProgram", console_program, ProgramKind::not_windowed, false},
        CheckCase{"CutShort",
                  [] {
                    Bytes program = windowed_program();
                    // The file is now 0x4FF bytes long while its headers still put the end of the
                    // last section at 0x500, the value overlay must have.
                    program.pop_back();
                    return program;
                  },
                  ProgramKind::cut_short, false},
        CheckCase{"FirmwareImage", [] { return kImage; }, ProgramKind::not_executable, false},
        CheckCase{"Empty", [] { return Bytes{}; }, ProgramKind::not_executable, false},
        CheckCase{"NoSections",
                  [] {
                    PeLayout layout;
                    layout.sections.clear();
                    Bytes p = build_pe(layout);
                    // This is the subsystem field at 0xDC, set to windowed so that the subsystem
                    // cannot be the reason for the refusal.
                    p[0x80 + 24 + 68] = 2;
                    return p;
                  },
                  ProgramKind::not_executable, false},
        // An optional header too short to hold the subsystem field says nothing about the subsystem.
        CheckCase{"OptionalHeaderWithoutSubsystem",
                  [] {
                    PeLayout layout;
                    // The field takes bytes 68 and 69 of the optional header, so a header of 64
                    // bytes ends before it.
                    layout.optional_header_size = 64;
                    return build_pe(layout);
                  },
                  ProgramKind::not_executable, false}),
    CaseName());

// ---- signed programs: only a certificate table that ends the file right after the sections (or after the
// container of a packed updater) is a signature the copy may leave out ----

struct SignatureCase {
  std::string name;
  std::function<Bytes()> program;
  ProgramKind kind;
  friend void PrintTo(const SignatureCase& c, std::ostream* os) { *os << c.name; }
};

class SignatureChecks : public testing::TestWithParam<SignatureCase> {};

TEST_P(SignatureChecks, AcceptOnlyACertificateTableThatEndsTheFile) {
  const SignatureCase& c = GetParam();
  TempDir dir;
  write_file(dir / "program.exe", c.program());
  const ProgramCheck check = check_program((dir / "program.exe").string());
  EXPECT_EQ(check.kind, c.kind);
  EXPECT_EQ(check.overlay, kProgramLength);
  // In this suite each kind but bad_signature stands for an accepted signature, carries_firmware
  // included.
  const bool accepted = c.kind != ProgramKind::bad_signature;
  EXPECT_EQ(check.signature, accepted);
  if (accepted) {
    EXPECT_EQ(check.signature_entry_offset, kSignatureEntryAt);
    EXPECT_EQ(check.checksum_offset, 0x80u + 24 + 64);
  }
  EXPECT_EQ(check.firmware_loaded, c.kind == ProgramKind::carries_firmware);
}

// A program followed by extra, then the table; the entry says address and size.
Bytes laid_out(const Bytes& extra, uint32_t address, uint32_t size, const Bytes& after = {}) {
  // The table is 256 bytes whatever the entry claims, so the two can disagree. Several bad entries
  // still end exactly at the end of the file and must fail for another reason: 0x400 + 0x200 gives
  // 0x600, the file's length, but starts inside a section, and 0xFFFFFF00 + 0x700 gives 0x600 only
  // if the sum wraps at 32 bits.
  const Bytes table = certificate_table(256);
  return concat(concat(concat(with_signature_entry(windowed_program(), address, size), extra), table), after);
}

// A PE32 optional header (224 bytes) keeps its data directories 16 bytes earlier than the PE32+ one.
Bytes signed_pe32_program() {
  PeLayout layout;
  layout.optional_header_size = 0xE0;
  // The last section ends at 0x400 + 0x100 = 0x500, so the table appended below starts right at
  // kProgramLength.
  layout.sections = {{0x200, 0x200}, {0x400, 0x100}};
  Bytes program = build_pe(layout);
  const uint32_t optional = 0x80 + 24;
  program[optional] = 0x0B;
  program[optional + 1] = 0x01;
  program[optional + 68] = 2;  // windowed
  program[optional + 92] = 16;
  // Directories start at 96 in this form and take 8 bytes each; the certificate table has index 4,
  // hence 32 more, which is 0x118 in the file.
  const uint32_t entry = optional + 96 + 32;
  // Only the second byte of the address is written: 0x500 is 00 05 00 00 in little-endian order,
  // so the others must already be zero.
  program[entry + 1] = kProgramLength >> 8;
  program[entry + 4] = 0;
  program[entry + 5] = 1;  // 256 bytes
  return concat(program, certificate_table(256));
}

// Overwrites the length and revision at the start of the table, low byte first; a length of 264
// becomes 08 01 00 00. The entry itself stays correct, so only the record's head can decide the
// answer.
Bytes with_record_head(uint32_t length, uint16_t revision) {
  Bytes table = certificate_table(256);
  for (int i = 0; i < 4; ++i) table[i] = static_cast<uint8_t>(length >> (8 * i));
  table[4] = static_cast<uint8_t>(revision);
  table[5] = static_cast<uint8_t>(revision >> 8);
  return concat(with_signature_entry(windowed_program(), kProgramLength, 256), table);
}

INSTANTIATE_TEST_SUITE_P(
    Pack, SignatureChecks,
    testing::Values(
        SignatureCase{"SignedProgram", [] { return signed_program(windowed_program()); }, ProgramKind::signed_program},
        // Signing tools pad the file to 8 bytes before the table; the container ends anywhere.
        SignatureCase{"UpdaterSignedAfterPacking",
                      [] {
                        const Bytes odd = make_sample_image(1003, "0105", "20090616");
                        return signed_program(concat(windowed_program(), container(odd)));
                      },
                      ProgramKind::carries_firmware},
        SignatureCase{"SignatureNotAtTheEnd", [] { return laid_out({}, kProgramLength, 256, Bytes(64, 0x55)); },
                      ProgramKind::bad_signature},
        SignatureCase{"SignatureAfterOtherData", [] { return laid_out(Bytes(64, 0x55), kProgramLength + 64, 256); },
                      ProgramKind::bad_signature},
        SignatureCase{"EntryPointsOutsideTheFile", [] { return laid_out({}, kProgramLength, 0x10000); },
                      ProgramKind::bad_signature},
        SignatureCase{"EntryPointsIntoASection", [] { return laid_out({}, 0x400, 0x100 + 256); },
                      ProgramKind::bad_signature},
        SignatureCase{"EntryButNothingAppended",
                      [] { return with_signature_entry(windowed_program(), kProgramLength, 256); },
                      ProgramKind::bad_signature},
        SignatureCase{"EntryWrapsAroundTheOffsets", [] { return laid_out({}, 0xFFFFFF00, 0x600 + 256); },
                      ProgramKind::bad_signature},
        SignatureCase{"UnalignedTable", [] { return laid_out(Bytes(4, 0), kProgramLength + 4, 256); },
                      ProgramKind::bad_signature},
        SignatureCase{"RecordLongerThanTheTable", [] { return with_record_head(264, 0x200); },
                      ProgramKind::bad_signature},
        SignatureCase{"RecordShorterThanItsHead", [] { return with_record_head(4, 0x200); },
                      ProgramKind::bad_signature},
        SignatureCase{"RecordOfNoKnownRevision", [] { return with_record_head(256, 0x300); },
                      ProgramKind::bad_signature},
        // The entry covers the container too: the table does not start after the container's head.
        SignatureCase{"UpdaterWithEntryOverItsContainer",
                      [] {
                        const Bytes updater = concat(windowed_program(), container(kImage));
                        // The size runs to the end of the file, so the entry passes the test of
                        // ending there; what it points at is a container and not a certificate
                        // record.
                        const auto size = static_cast<uint32_t>(updater.size() - kProgramLength);
                        return with_signature_entry(updater, kProgramLength, size);
                      },
                      ProgramKind::bad_signature}),
    CaseName());

TEST(ProgramCheck, SignedPe32ProgramHasItsEntryWhereItsFormPutsIt) {
  TempDir dir;
  write_file(dir / "program.exe", signed_pe32_program());
  const ProgramCheck check = check_program((dir / "program.exe").string());
  EXPECT_EQ(check.kind, ProgramKind::signed_program);
  EXPECT_TRUE(check.signature);
  EXPECT_EQ(check.signature_entry_offset, kSignatureEntryAt - 16);
  // The checksum sits at 64 in both forms of the optional header, so unlike the entry it does not
  // move.
  EXPECT_EQ(check.checksum_offset, 0x80u + 24 + 64);
}

TEST(ProgramCheck, MissingFileOrFolderCannotBeOpened) {
  TempDir dir;
  fs::create_directory(dir / "folder.exe");
  EXPECT_EQ(check_program((dir / "missing.exe").string()).kind, ProgramKind::cannot_open);
  EXPECT_EQ(check_program((dir / "folder.exe").string()).kind, ProgramKind::cannot_open);
}

}  // namespace
