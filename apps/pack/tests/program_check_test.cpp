#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "pe_builder.h"
#include "program_check.h"
#include "sample_image.h"
#include "test_files.h"
#include "test_programs.h"

namespace fs = std::filesystem;

namespace {

const Bytes kImage = make_sample_image(1000, "0105", "20090616");

struct CheckCase {
  std::string name;
  std::function<Bytes()> program;
  ProgramKind kind;
  bool firmware_loaded;
  friend void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.name; }
};

class ProgramChecks : public testing::TestWithParam<CheckCase> {};

TEST_P(ProgramChecks, TellWhatTheFileIs) {
  const CheckCase& c = GetParam();
  TempDir dir;
  write_file(dir / "program.exe", c.program());
  const ProgramCheck check = check_program((dir / "program.exe").string());
  EXPECT_EQ(check.kind, c.kind);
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
                    p[0x80 + 24 + 68] = 2;
                    return p;
                  },
                  ProgramKind::not_executable, false},
        // An optional header too short to hold the subsystem field says nothing about the subsystem.
        CheckCase{"OptionalHeaderWithoutSubsystem",
                  [] {
                    PeLayout layout;
                    layout.optional_header_size = 64;
                    return build_pe(layout);
                  },
                  ProgramKind::not_executable, false}),
    CaseName());

TEST(ProgramCheck, MissingFileOrFolderCannotBeOpened) {
  TempDir dir;
  fs::create_directory(dir / "folder.exe");
  EXPECT_EQ(check_program((dir / "missing.exe").string()).kind, ProgramKind::cannot_open);
  EXPECT_EQ(check_program((dir / "folder.exe").string()).kind, ProgramKind::cannot_open);
}

}  // namespace
