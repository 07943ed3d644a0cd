// z512fwpack run as a module maker runs it: its output, error line, exit code and the files it leaves.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "pack_fixture.h"
#include "z512/testing/planted_dlls.h"
#include "z512/testing/test_programs.h"

namespace {

TEST_F(PackProgram, HelpPrintsTheUsageAndWritesNothing) {
  for (const char* help : {"-h", "--help"}) {
    // The firmware name stands before the help option, so a help request must win over a firmware
    // file that is named and usable, not only over an otherwise empty command line.
    const PackRun r = run({"fw.bin", help});
    EXPECT_EQ(r.exit_code, 0) << help;
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test: the same words further on would give npos, not 0.
    EXPECT_EQ(r.out.rfind("z512fwpack makes a one-click firmware updater", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("\nUsage: z512fwpack FIRMWARE.bin [-o OUTPUT.exe] [--gui PATH] [--replace]\n"),
              std::string::npos);
    EXPECT_EQ(r.err, "");
  }
  // The fixture's two files are all that may be there after both runs; an updater made in spite of
  // the help option would show up as a third entry.
  EXPECT_EQ(entries(), (std::vector<std::string>{"fw.bin", "gui.exe"}));
}

// The way a module maker works: z512fwpack and z512fwgui.exe unpacked into one folder, the firmware in the
// current folder, and only the firmware named.
TEST_F(PackProgram, DefaultsCopyTheProgramBesideItIntoTheVersionAndDateName) {
  // The second argument decides whether z512fwgui.exe stands beside the installed program. With
  // true the run finds its default there; with false, as in
  // MissingDefaultProgramIsNamedWithTheHint, it reports that the file does not exist.
  const fs::path pack = install("tools", true);
  const PackRun r = run({"fw.bin"}, pack);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // The default name is built from the image's version and date: 1.06 becomes 106 without the
  // point, and 20091201 is taken over as it stands.
  const std::string name = "z512fwgui_106_20091201.exe";
  // The size is the sum of the program, the 16 bytes the container puts before the image, and the
  // image. The expected text breaks off after "a copy of " and goes on in the next string with the
  // bare file name, so the folder that may be printed between them is not compared.
  const std::string written =
      "Written: " + name + " (" + std::to_string(kProgramLength + 16 + kImage.size()) + " bytes), a copy of ";
  const std::string copied =
      "z512fwgui.exe that offers this firmware for Update.\n" + digest_lines(work_ / "fw.bin", work_ / name);
  // Everything before the "Written:" line must be the firmware line alone, with no notes. If that
  // line were absent, find would give npos, substr would return the whole output, and this check
  // would fail too.
  EXPECT_EQ(r.out.substr(0, r.out.find(written)), firmware_line("Firmware:", kImage, "1.06", "20091201"));
  EXPECT_NE(r.out.find(written), std::string::npos) << r.out;
  EXPECT_EQ(r.out.substr(r.out.size() - copied.size()), copied);
  EXPECT_EQ(read_binary_file(work_ / name), concat(windowed_program(), container(kImage)));
  // The updater lands in the current folder, not in tools beside the program that was copied.
  // Folders are listed with a trailing slash, which is why tools appears as "tools/".
  EXPECT_EQ(entries(), (std::vector<std::string>{"fw.bin", "gui.exe", "tools/", name}));
}

TEST_F(PackProgram, ReplaceCarriesTheNewFirmwareInPlaceOfTheOld) {
  // This program already carries firmware 1.05, so the run needs --replace; without it the same
  // kind of file is refused, as the ProgramCarriesFirmware case shows.
  write_file(work_ / "old.exe", concat(windowed_program(), container(kOldImage)));
  const PackRun r = run({"--replace", "--gui", "old.exe", "-o", "new.exe", "fw.bin"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, firmware_line("Replaced firmware:", kOldImage, "1.05", "20090616") +
                       firmware_line("Firmware:", kImage, "1.06", "20091201") + "Written: new.exe (" +
                       std::to_string(kProgramLength + 16 + kImage.size()) +
                       " bytes), a copy of old.exe that offers this firmware for Update.\n" +
                       digest_lines(work_ / "fw.bin", work_ / "new.exe"));
  EXPECT_EQ(read_binary_file(work_ / "new.exe"), concat(windowed_program(), container(kImage)));
  // Replacing applies to the copy only: the program named with --gui keeps its old firmware byte
  // for byte.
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
                       " bytes), a copy of signed.exe that offers this firmware for Update.\n" +
                       digest_lines(work_ / "fw.bin", work_ / "out.exe"));
  // The expected copy is built from the unsigned program with the values of its signature entry
  // set to zero. Comparing whole files shows that no byte of the signature remains between the
  // sections and the container.
  EXPECT_EQ(read_binary_file(work_ / "out.exe"),
            concat(with_signature_entry(windowed_program(), 0, 0, 0), container(kImage)));
}

TEST_F(PackProgram, ImageWithoutVersionBlockIsPackedWithNotes) {
  // The image has just what makes it acceptable, 0xE5 at offsets 3 and 7 and more than 144 bytes.
  // The filler 0x11 forms no version block, so both notes are due, while the exit code stays 0.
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
  // The message is checked in two parts because the path between them depends on the folder the
  // program was installed in. Counting the line ends then makes sure that the two parts belong to
  // one single line.
  EXPECT_EQ(r.err.rfind("z512fwpack: the program \"", 0), 0u) << r.err;
  EXPECT_NE(r.err.find("z512fwgui.exe\" does not exist; name it with --gui.\n"), std::string::npos) << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1);
  EXPECT_EQ(entries(), (std::vector<std::string>{"fw.bin", "gui.exe", "tools/"}));
}

// ---------------------------------------------------------------------------------------------------------------
// Bad input: exit code 1, one error line on standard error, nothing on standard output, nothing written

struct BadInput {
  // Also the name of the generated test, so it must be unique in the table and hold only letters,
  // digits and underscores.
  std::string name;
  std::vector<std::string> args;
  std::string error;  // the line without "z512fwpack: " and ".\n"
  // GoogleTest finds this function through the argument's type and prints the short case name in
  // its messages instead of a dump of the object's bytes.
  friend void PrintTo(const BadInput& c, std::ostream* os) { *os << c.name; }
};

class PackProgramRefuses : public PackProgram, public testing::WithParamInterface<BadInput> {
 protected:
  void SetUp() override {
    // The base class comes first: it provides the work folder with fw.bin and gui.exe, to which
    // the files below are added. Each case picks its files by name, so all of them are written for
    // every case.
    PackProgram::SetUp();
    write_file(work_ / "empty.bin", {});
    // 0x400001 is 4194305, one byte more than the 4194304 the updater loads, so the case tests the
    // limit itself and not just some huge file.
    write_file(work_ / "large.bin", make_sample_image(0x400001, "0106", "20091201"));
    Bytes bad = kImage;
    // A single bit away from the 0xE5 expected at offset 3; size and version block stay good, so
    // only the marker can be the reason for the refusal.
    bad[3] = 0xE4;
    write_file(work_ / "bad.bin", bad);
    write_file(work_ / "notes.txt", {'n', 'o', 't', 'e', 's', '\n'});
    write_file(work_ / "console.exe", console_program());
    write_file(work_ / "carrying.exe", concat(windowed_program(), container(kOldImage)));
    // Despite its name this file has no signature entry in its headers, only 2048 bytes after the
    // sections. It therefore counts as a program with other data appended, unlike resigned.exe
    // below, whose entry exists but no longer reaches to the end of the file.
    write_file(work_ / "signed.exe", concat(windowed_program(), Bytes(2048, 0x30)));
    write_file(work_ / "unstripped.exe", unstripped_program());
    write_file(work_ / "resigned.exe", concat(signed_program(windowed_program()), Bytes(512, 0x30)));
    // An output from an earlier run. Most cases name it with -o, so a refusal that came only after
    // the file had been opened for writing would be seen in its bytes.
    write_file(work_ / "out.exe", {'o', 'l', 'd'});
    fs::create_directory(work_ / "folder");
  }
};

TEST_P(PackProgramRefuses, WithOneErrorLineAndWritesNothing) {
  const BadInput& c = GetParam();
  // The list holds names only. It reveals new or vanished files, including temporary ones, but not
  // changed contents, so out.exe is read separately at the end.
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
  // On Linux /proc exists but takes no new files even from root, so the case also works in
  // containers that run as root. Wine maps drive Z: to the root of the host's file system, which
  // leads to the same folder.
  return on_wine() ? "Z:\\proc\\z512fwpack-test.exe" : "/proc/z512fwpack-test.exe";
}

// Each case has one fault, and the other arguments are chosen so that no other check answers
// first: OutputIsTheProgram gives --replace because carrying.exe would otherwise be refused for
// its firmware. The cases with appended data and with a broken signature entry give --replace to
// show that it does not lift those refusals. OutputNameTooLong uses 252 + 4 = 256 characters, one
// over the limit.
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
                 no_image("missing.bin", "it does not exist")},
        BadInput{"ImageInAMissingFolder",
                 {"missing/fw.bin", "--gui", "gui.exe", "-o", "out.exe"},
                 no_image("missing/fw.bin", "it does not exist")},
        BadInput{
            "EmptyImage", {"empty.bin", "--gui", "gui.exe", "-o", "out.exe"}, no_image("empty.bin", "it is empty")},
        BadInput{"OversizedImage",
                 {"large.bin", "--gui", "gui.exe", "-o", "out.exe"},
                 no_image("large.bin", "it is larger than 4194304 bytes, the most the updater loads")},
        BadInput{"InvalidImage",
                 {"bad.bin", "--gui", "gui.exe", "-o", "out.exe"},
                 no_image("bad.bin", "it is not a firmware image (at least 144 bytes, 0xE5 at offsets 3 and 7)")},
        BadInput{"MissingProgram",
                 {"fw.bin", "--gui", "missing.exe", "-o", "out.exe"},
                 "the program \"missing.exe\" does not exist"},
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
        // The name is at fault, not the folder.
        BadInput{"OutputNameTooLong",
                 {"fw.bin", "--gui", "gui.exe", "-o", std::string(252, 'n') + ".exe"},
                 "cannot write \"" + std::string(252, 'n') + ".exe\": its name is too long (at most 255 characters)"},
        BadInput{
            "OutputIsAFolder", {"fw.bin", "--gui", "gui.exe", "-o", "folder"}, "the output \"folder\" is a folder"},
        BadInput{"OutputIsTheImage",
                 {"fw.bin", "--gui", "gui.exe", "-o", "fw.bin"},
                 "the output \"fw.bin\" is the firmware file itself"},
        BadInput{"OutputIsTheProgram",
                 {"fw.bin", "--gui", "carrying.exe", "--replace", "-o", "carrying.exe"},
                 "the output \"carrying.exe\" is the program it copies"}),
    [](const testing::TestParamInfo<BadInput>& c) { return c.param.name; });

// A character that Windows allows in no file name is named as the fault, not the folder.
TEST_F(PackProgram, OutputNameWithACharacterNoFileNameMayHoldIsRefused) {
  if (!on_wine()) GTEST_SKIP() << "only Windows forbids these characters";
  // Each name is otherwise an ordinary one in the current folder, which exists and can be written,
  // so the message has to blame the name. The output is a std::string because it is joined into
  // the expected line.
  for (const std::string output : {"out?.exe", "out*.exe", "out<1>.exe", "out|.exe", "a\"b.exe"}) {
    const PackRun r = run({"fw.bin", "--gui", "gui.exe", "-o", output});
    EXPECT_EQ(r.exit_code, 1) << output;
    EXPECT_EQ(r.err, "z512fwpack: cannot write \"" + output +
                         "\": its name holds a character that no file name may hold (one of < > : \" | ? *).\n");
  }
  EXPECT_EQ(entries(), (std::vector<std::string>{"fw.bin", "gui.exe"}));
}

// DLLs planted beside z512fwpack and in its current folder under the names of system DLLs: the updater it makes, and
// all it says, are the same as in clean folders, and none of the planted DLLs runs.
TEST_F(PackProgram, PlantedDllsNeverRunAndChangeNothing) {
  if (!on_wine()) GTEST_SKIP() << "only the Windows program loads DLLs";
  const fs::path pack = install("tools", true);
  const std::string updater = "z512fwgui_106_20091201.exe";
  // The run in clean folders is the reference: its output, error line, exit code and updater are
  // kept and compared with those of the second run.
  const PackRun clean = run({"fw.bin"}, pack);
  ASSERT_EQ(clean.exit_code, 0) << clean.err;
  const Bytes clean_updater = read_binary_file(work_ / updater);
  // Without this the updater of the clean run would still be there, and the last comparison would
  // pass even if the second run had written nothing.
  fs::remove(work_ / updater);

  PlantedDlls planted(wine_build(), wine_prefix());
  // Guards against an empty or nearly empty list of names, with which nothing would be planted and
  // the test would pass without testing anything.
  ASSERT_GT(planted.names().size(), 100u);
  // Both places count in the Windows search for DLLs: the folder of the program and the current
  // folder. Here they differ, since the program is in tools and runs in the work folder.
  planted.plant(work_ / "tools");
  planted.plant(work_);
  const PackRun r = run({"fw.bin"}, pack);
  EXPECT_EQ(planted.markers(), "");
  EXPECT_EQ(r.out, clean.out);
  EXPECT_EQ(r.err, clean.err);
  EXPECT_EQ(r.exit_code, clean.exit_code);
  // Compared inside EXPECT_TRUE so that a difference does not fill the log with the bytes of two
  // whole programs.
  EXPECT_TRUE(read_binary_file(work_ / updater) == clean_updater);
}

}  // namespace
