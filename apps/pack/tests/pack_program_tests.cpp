// z512fwpack run as a module maker runs it: its output, error line, exit code and the files it leaves.
//
// Two targets, the same expectations: natively the Linux build; with Z512_PACK_TARGET=wine the production
// z512fwpack.exe of the Windows build folder Z512_WINE_BUILD, under Wine in the prefix WINEPREFIX.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "z512/firmware/crc32.h"
#include "z512/firmware/firmware_files.h"
#include "z512/testing/pe_builder.h"
#include "z512/testing/planted_dlls.h"
#include "z512/testing/process.h"
#include "z512/testing/test_programs.h"
#include "z512/testing/wine.h"
#include "sample_image.h"

namespace fs = std::filesystem;

namespace {

const Bytes kImage = make_sample_image(24576, "0106", "20091201", 2);
const Bytes kOldImage = make_sample_image(20000, "0105", "20090616");

bool on_wine() {
  return wine_target("Z512_PACK_TARGET");
}

// The program under test: the Linux build, or the Windows one run by Wine.
fs::path program_file() {
  if (!on_wine()) return Z512FWPACK_PATH;
  return wine_build() / "apps/pack/z512fwpack.exe";
}

std::string hex8(uint32_t value) {
  char text[9];
  std::snprintf(text, sizeof text, "%08X", value);
  return text;
}

uint32_t crc_of(const Bytes& image) {
  return crc32_update(0, image.data(), static_cast<uint32_t>(image.size()));
}

struct PackRun {
  std::string out;
  std::string err;
  int exit_code = -1;
};

class PackProgram : public testing::Test {
 protected:
  void SetUp() override {
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    work_ = fresh_test_folder("z512-pack", info->test_suite_name(), info->name());
    write_file(work_ / "fw.bin", kImage);
    write_file(work_ / "gui.exe", windowed_program());
  }
  void TearDown() override {
    if (!HasFailure()) fs::remove_all(work_);
  }

  // Runs the program (default: the one under test) with args in the work folder.
  PackRun run(const std::vector<std::string>& args, const fs::path& program = {}) {
    ProcessRequest request;
    const fs::path exe = program.empty() ? program_file() : program;
    request.argv = on_wine() ? std::vector<std::string>{kWine, exe.string()}
                             : std::vector<std::string>{exe.string()};
    request.argv.insert(request.argv.end(), args.begin(), args.end());
    request.cwd = work_.string();
    if (on_wine()) request.env = {{"WINEDEBUG", "-all"}};
    request.timeout_seconds = 60;
    const ProcessResult result = run_process(request);
    if (result.timed_out) throw std::runtime_error("z512fwpack did not end in time");
    return PackRun{unix_line_ends(result.out), unix_line_ends(result.err), result.exit_code};
  }
  // Names in the work folder, sorted; folders end with '/'.
  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(work_)) {
      names.push_back(entry.path().filename().string() + (entry.is_directory() ? "/" : ""));
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  // A copy of the program under test in its own folder, optionally with a windowed program beside it.
  fs::path install(const std::string& folder, bool with_windowed_program) {
    fs::create_directories(work_ / folder);
    const fs::path copy = work_ / folder / program_file().filename();
    fs::copy_file(program_file(), copy);
    if (with_windowed_program) write_file(work_ / folder / "z512fwgui.exe", windowed_program());
    return copy;
  }

  fs::path work_;
};

std::string firmware_line(const char* label, const Bytes& image, const std::string& version, const std::string& date) {
  return std::string(label) + " version " + version + " (" + date + "), size " + std::to_string(image.size()) +
         ", crc32 = " + hex8(crc_of(image)) + "\n";
}

TEST_F(PackProgram, HelpPrintsTheUsageAndWritesNothing) {
  for (const char* help : {"-h", "--help"}) {
    const PackRun r = run({"fw.bin", help});
    EXPECT_EQ(r.exit_code, 0) << help;
    EXPECT_EQ(r.out.rfind("z512fwpack makes a one-click firmware updater", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("\nUsage: z512fwpack FIRMWARE.bin [-o OUTPUT.exe] [--gui PATH] [--replace]\n"),
              std::string::npos);
    EXPECT_EQ(r.err, "");
  }
  EXPECT_EQ(entries(), (std::vector<std::string>{"fw.bin", "gui.exe"}));
}

// The way a module maker works: z512fwpack and z512fwgui.exe unpacked into one folder, the firmware in the
// current folder, and only the firmware named.
TEST_F(PackProgram, DefaultsCopyTheProgramBesideItIntoTheVersionAndDateName) {
  const fs::path pack = install("tools", true);
  const PackRun r = run({"fw.bin"}, pack);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const std::string name = "z512fwgui_106_20091201.exe";
  const std::string written =
      "Written: " + name + " (" + std::to_string(kProgramLength + 16 + kImage.size()) + " bytes), a copy of ";
  const std::string copied = "z512fwgui.exe that offers this firmware for Update.\n";
  EXPECT_EQ(r.out.substr(0, r.out.find(written)), firmware_line("Firmware:", kImage, "1.06", "20091201"));
  EXPECT_NE(r.out.find(written), std::string::npos) << r.out;
  EXPECT_EQ(r.out.substr(r.out.size() - copied.size()), copied);
  EXPECT_EQ(read_binary_file(work_ / name), concat(windowed_program(), container(kImage)));
  EXPECT_EQ(entries(), (std::vector<std::string>{"fw.bin", "gui.exe", "tools/", name}));
}

TEST_F(PackProgram, ReplaceCarriesTheNewFirmwareInPlaceOfTheOld) {
  write_file(work_ / "old.exe", concat(windowed_program(), container(kOldImage)));
  const PackRun r = run({"--replace", "--gui", "old.exe", "-o", "new.exe", "fw.bin"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, firmware_line("Replaced firmware:", kOldImage, "1.05", "20090616") +
                       firmware_line("Firmware:", kImage, "1.06", "20091201") + "Written: new.exe (" +
                       std::to_string(kProgramLength + 16 + kImage.size()) +
                       " bytes), a copy of old.exe that offers this firmware for Update.\n");
  EXPECT_EQ(read_binary_file(work_ / "new.exe"), concat(windowed_program(), container(kImage)));
  EXPECT_EQ(read_binary_file(work_ / "old.exe"), concat(windowed_program(), container(kOldImage)));
}

// A signed program packs; the updater is unsigned, its headers say so, and the maker is told to sign it again.
TEST_F(PackProgram, SignedProgramPacksWithTheNoteToSignAgain) {
  write_file(work_ / "signed.exe", signed_program(windowed_program()));
  const PackRun r = run({"fw.bin", "--gui", "signed.exe", "-o", "out.exe"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, firmware_line("Firmware:", kImage, "1.06", "20091201") +
                       "Note: the program's signature is left out; the updater is unsigned and must be signed "
                       "again.\nWritten: out.exe (" +
                       std::to_string(kProgramLength + 16 + kImage.size()) +
                       " bytes), a copy of signed.exe that offers this firmware for Update.\n");
  EXPECT_EQ(read_binary_file(work_ / "out.exe"),
            concat(with_signature_entry(windowed_program(), 0, 0, 0), container(kImage)));
}

TEST_F(PackProgram, ImageWithoutVersionBlockIsPackedWithNotes) {
  Bytes plain(3000, 0x11);
  plain[3] = plain[7] = 0xE5;
  write_file(work_ / "plain.bin", plain);
  const PackRun r = run({"plain.bin", "--gui", "gui.exe", "-o", "out.exe"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("Note: the image carries no version; the updater shows 0.00.\n"
                       "Note: the image carries no date; the updater shows its own file's date.\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(read_binary_file(work_ / "out.exe"), concat(windowed_program(), container(plain)));
}

TEST_F(PackProgram, MissingDefaultProgramIsNamedWithTheHint) {
  const fs::path pack = install("tools", false);
  const PackRun r = run({"fw.bin"}, pack);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err.rfind("z512fwpack: cannot open the program \"", 0), 0u) << r.err;
  EXPECT_NE(r.err.find("z512fwgui.exe\" (missing or not readable); name it with --gui.\n"), std::string::npos) << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1);
  EXPECT_EQ(entries(), (std::vector<std::string>{"fw.bin", "gui.exe", "tools/"}));
}

// ---------------------------------------------------------------------------------------------------------------
// Bad input: exit code 1, one error line on standard error, nothing on standard output, nothing written

struct BadInput {
  std::string name;
  std::vector<std::string> args;
  std::string error;  // the line without "z512fwpack: " and ".\n"
  friend void PrintTo(const BadInput& c, std::ostream* os) { *os << c.name; }
};

class PackProgramRefuses : public PackProgram, public testing::WithParamInterface<BadInput> {
 protected:
  void SetUp() override {
    PackProgram::SetUp();
    write_file(work_ / "empty.bin", {});
    write_file(work_ / "large.bin", make_sample_image(0x400001, "0106", "20091201"));
    Bytes bad = kImage;
    bad[3] = 0xE4;
    write_file(work_ / "bad.bin", bad);
    write_file(work_ / "notes.txt", {'n', 'o', 't', 'e', 's', '\n'});
    write_file(work_ / "console.exe", console_program());
    write_file(work_ / "carrying.exe", concat(windowed_program(), container(kOldImage)));
    write_file(work_ / "signed.exe", concat(windowed_program(), Bytes(2048, 0x30)));
    write_file(work_ / "unstripped.exe", unstripped_program());
    write_file(work_ / "resigned.exe", concat(signed_program(windowed_program()), Bytes(512, 0x30)));
    write_file(work_ / "out.exe", {'o', 'l', 'd'});
    fs::create_directory(work_ / "folder");
  }
};

TEST_P(PackProgramRefuses, WithOneErrorLineAndWritesNothing) {
  const BadInput& c = GetParam();
  const auto before = entries();
  const PackRun r = run(c.args);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "z512fwpack: " + c.error + ".\n");
  EXPECT_EQ(entries(), before);
  EXPECT_EQ(read_binary_file(work_ / "out.exe"), (Bytes{'o', 'l', 'd'}));
}

// What the program prints for the firmware file name: as typed.
std::string no_image(const std::string& name, const std::string& reason) {
  return "cannot use the firmware file \"" + name + "\": " + reason;
}

// A folder that exists but where nobody, not even the superuser, can create a file.
std::string unwritable_output() {
  return on_wine() ? "Z:\\proc\\z512fwpack-test.exe" : "/proc/z512fwpack-test.exe";
}

INSTANTIATE_TEST_SUITE_P(
    Pack, PackProgramRefuses,
    testing::Values(
        BadInput{"NoArguments", {}, "no firmware file given (z512fwpack -h shows the usage)"},
        BadInput{"UnknownOption", {"fw.bin", "--force"}, "unknown option --force (z512fwpack -h shows the usage)"},
        BadInput{"OutputOptionWithoutName",
                 {"fw.bin", "--gui", "gui.exe", "-o"},
                 "-o needs a file name (z512fwpack -h shows the usage)"},
        BadInput{"MissingImage",
                 {"missing.bin", "--gui", "gui.exe", "-o", "out.exe"},
                 no_image("missing.bin", "it cannot be opened (missing or not readable)")},
        BadInput{
            "EmptyImage", {"empty.bin", "--gui", "gui.exe", "-o", "out.exe"}, no_image("empty.bin", "it is empty")},
        BadInput{"OversizedImage",
                 {"large.bin", "--gui", "gui.exe", "-o", "out.exe"},
                 no_image("large.bin", "it is larger than 4194304 bytes, the most the updater loads")},
        BadInput{"InvalidImage",
                 {"bad.bin", "--gui", "gui.exe", "-o", "out.exe"},
                 no_image("bad.bin", "it is not a firmware image (at least 144 bytes, 0xE5 at offsets 3 and 7)")},
        BadInput{"ProgramNotAnExecutable",
                 {"fw.bin", "--gui", "notes.txt", "-o", "out.exe"},
                 "the program \"notes.txt\" is not a Windows executable"},
        BadInput{"ProgramIsAConsoleProgram",
                 {"fw.bin", "--gui", "console.exe", "-o", "out.exe"},
                 "the program \"console.exe\" is not a windowed program (a console program cannot carry firmware "
                 "for Update)"},
        BadInput{"ProgramCarriesFirmware",
                 {"fw.bin", "--gui", "carrying.exe", "-o", "out.exe"},
                 "the program \"carrying.exe\" already carries firmware 1.05 (20090616); give --replace to carry "
                 "the new firmware instead"},
        BadInput{"ProgramWithOtherDataAppended",
                 {"fw.bin", "--gui", "signed.exe", "-o", "out.exe", "--replace"},
                 "the program \"signed.exe\" has other data appended after its sections (a signature or a payload), "
                 "which the firmware would overwrite"},
        BadInput{"SignatureFollowedByMoreData",
                 {"fw.bin", "--gui", "resigned.exe", "-o", "out.exe", "--replace"},
                 "the program \"resigned.exe\" has a signature entry that does not describe exactly what follows "
                 "its sections up to the end of the file"},
        BadInput{"ProgramNotStripped",
                 {"fw.bin", "--gui", "unstripped.exe", "-o", "out.exe"},
                 "the program \"unstripped.exe\" has its symbol table after its sections: only a program linked "
                 "stripped (-s) can carry firmware"},
        BadInput{"OutputFolderMissing",
                 {"fw.bin", "--gui", "gui.exe", "-o", "missing/out.exe"},
                 "cannot write \"missing/out.exe\": its folder does not exist"},
        BadInput{"OutputFolderUnwritable",
                 {"fw.bin", "--gui", "gui.exe", "-o", unwritable_output()},
                 "cannot write \"" + unwritable_output() + "\": no file can be created in its folder"},
        BadInput{
            "OutputIsAFolder", {"fw.bin", "--gui", "gui.exe", "-o", "folder"}, "the output \"folder\" is a folder"},
        BadInput{"OutputIsTheImage",
                 {"fw.bin", "--gui", "gui.exe", "-o", "fw.bin"},
                 "the output \"fw.bin\" is the firmware file itself"},
        BadInput{"OutputIsTheProgram",
                 {"fw.bin", "--gui", "carrying.exe", "--replace", "-o", "carrying.exe"},
                 "the output \"carrying.exe\" is the program it copies"}),
    [](const testing::TestParamInfo<BadInput>& c) { return c.param.name; });

// DLLs planted beside z512fwpack and in its current folder under the names of system DLLs: the updater it makes, and
// all it says, are the same as in clean folders, and none of the planted DLLs runs.
TEST_F(PackProgram, PlantedDllsNeverRunAndChangeNothing) {
  if (!on_wine()) GTEST_SKIP() << "only the Windows program loads DLLs";
  const fs::path pack = install("tools", true);
  const std::string updater = "z512fwgui_106_20091201.exe";
  const PackRun clean = run({"fw.bin"}, pack);
  ASSERT_EQ(clean.exit_code, 0) << clean.err;
  const Bytes clean_updater = read_binary_file(work_ / updater);
  fs::remove(work_ / updater);

  PlantedDlls planted(wine_build(), wine_prefix());
  ASSERT_GT(planted.names().size(), 100u);
  planted.plant(work_ / "tools");
  planted.plant(work_);
  const PackRun r = run({"fw.bin"}, pack);
  EXPECT_EQ(planted.markers(), "");
  EXPECT_EQ(r.out, clean.out);
  EXPECT_EQ(r.err, clean.err);
  EXPECT_EQ(r.exit_code, clean.exit_code);
  EXPECT_TRUE(read_binary_file(work_ / updater) == clean_updater);
}

}  // namespace
