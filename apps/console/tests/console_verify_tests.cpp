// The console's checks of firmware: an update verified page by page (w --verify), a module compared with a file
// (v), and a file looked into without a module (f).
#include <gtest/gtest.h>
#include <sys/time.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "console_harness.h"
#include "console_suite.h"
#include "sample_image.h"
#include "z512/firmware/crc32.h"
#include "z512/testing/pe_builder.h"
#include "z512/testing/report_lines.h"
#include "z512/testing/request_log.h"
#include "z512/testing/test_programs.h"

namespace fs = std::filesystem;

namespace {

// The page is 1024 bytes, so 24 × 1024 = 24576 and the last page is full. The page counts in the
// expected logs and the steps of progress_of_24_pages() rest on this number.
constexpr uint32_t kNewSize = 24576;  // 24 whole pages
// FileInfo compares standard output in full, so it puts this line in front of each case's text.
const std::string kBanner = "** Z512 firmware backup/update utility v1.00 **\n";
// A scenario whose module already holds the older firmware. Tests append further keys to it, such
// as a fault or a readback, so it must end in a newline and its [module] section must come last.
const std::string kModule = "[module]\ndriver = universal\nslot = 5\nflash = firmware.bin\n";

// Sets a file's last write to noon UTC of 16 June 2009.
void date_file(const fs::path& path) {
  // Noon keeps the calendar day at 16 June in UTC and in every zone less than twelve hours away
  // from it, so the expected date 20090616 does not hang on the machine's time zone.
  const timeval noon = {1245153600, 0};
  // utimes takes the access time first and the modification time second; both get the same moment.
  const timeval times[2] = {noon, noon};
  // A failed ASSERT leaves this function but not the test that called it, which then goes on with
  // the file's real time stamp and fails at its date check.
  ASSERT_EQ(utimes(path.c_str(), times), 0);
}

// Gives the tests two firmware images in the work directory, kept in memory as well so that
// expected checksums, flash contents and descriptor lines are computed from the same bytes. A test
// runs the console on an emulated module and then compares the output, the exit code, the log of
// requests and what the module holds afterwards.
class FirmwareChecks : public ConsoleSuite {
 protected:
  FirmwareChecks() : ConsoleSuite("z512-console-checks") {}
  void SetUp() override {
    ConsoleSuite::SetUp();
    // Takes 20 pages: 19 full ones (19456 bytes) and a last one with 544 bytes. It differs from
    // new_ in size, version and date, so a descriptor tells the two apart without any page being
    // read.
    firmware_ = make_sample_image(20000, "0105", "20090616");
    new_ = make_sample_image(kNewSize, "0106", "20091201", 2);
    write_file(work_ / "firmware.bin", firmware_);
    write_file(work_ / "new.bin", new_);
  }
  // The windowed program (the one of the Windows build under Wine, a stand-in of its layout natively), and
  // one-click updaters made of it: updater.exe carries new.bin, broken-updater.exe the same with a wrong checksum.
  void make_updaters() {
    // The path is formed in either case, but the file is read only under Wine; a native run needs
    // no Windows build.
    const fs::path built = harness_->wine_build() / "apps/gui/z512fwgui.exe";
    const Bytes program = harness_->wine() ? read_binary_file(built) : windowed_program();
    write_file(work_ / "z512fwgui.exe", program);
    write_file(work_ / "updater.exe", concat(program, container(new_)));
    // Flipping the lowest bit gives a checksum that differs from the right one whatever its value
    // is, while the firmware bytes stay intact.
    write_file(work_ / "broken-updater.exe", concat(program, container(new_, crc_of(new_) ^ 1)));
  }
  // Builds the descriptor line that the module should hold after taking new.bin. Seven zeros are
  // fixed and the mode is appended in decimal, so the mode must be a single digit: new_info(1)
  // ends in mode=0x00000001.
  std::string new_info(uint32_t mode) const {
    return "version=0x00000106 date=0x20091201 size=24576 crc32=0x" + hex8(crc_of(new_)) + " mode=0x0000000" +
           std::to_string(mode) + "\n";
  }

  std::vector<unsigned char> firmware_;
  std::vector<unsigned char> new_;
};

// ---------------------------------------------------------------------------------------------------------------
// w FILE MODE --verify

TEST_F(FirmwareChecks, VerifiedUpdateReadsEveryPageBackAfterTheDescriptor) {
  const ConsoleRun result = run(kModule, {"w", "new.bin", "1", "--verify"});
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_TRUE(contains(result.out, "Programming flash from new.bin...\n")) << result.out;
  // The read-back starts its own progress at 0% after the writing has reached 100%.
  EXPECT_TRUE(contains(result.out, "100% completed\nVerifying flash...\n\r  0% completed")) << result.out;
  EXPECT_TRUE(ends_with(result.out, "\r100% completed\nFirmware successfully updated.\n")) << result.out;
  // The log is compared as a whole, so an extra, lost or reordered request fails the test. The
  // order is 24 page writes, the descriptor written and read back, then 24 page reads.
  EXPECT_EQ(result.requests_log(), connect_log() + write_blocks_log(0, 24) + write_info_log() + read_info_log() +
                                       read_blocks_log(kNewSize, 0, 24) + disconnect_log());
  EXPECT_EQ(result.module_info("universal-5"), new_info(1));
}

// A page that the flash did not take: the descriptor reads back as written, the pages do not. The update fails
// with the address, and nothing more is sent than the read-back up to the bad page.
TEST_F(FirmwareChecks, VerifiedUpdateNamesThePageTheModuleDidNotTake) {
  // The fault counts writes from one: the seventh write is page 6 counted from zero, and 6 × 1024
  // = 6144 = 0x1800, the address in the message below.
  const ConsoleRun result = run(kModule + "fault = corrupt write_flash 7\n", {"w", "new.bin", "0", "--verify"});
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.exit_code, 3);
  // The text starts at the percent sign, which leaves open how far the progress had come when the
  // bad page was found.
  EXPECT_TRUE(ends_with(result.out,
                        "% completed\nFirmware update failed: Flash content mismatch\n"
                        "First difference at address 00001800.\n"))
      << result.out;
  EXPECT_FALSE(contains(result.out, "successfully"));
  // Page ranges count from zero and leave out their end: (6, 7) is the one corrupted write, and
  // the read-back of (0, 7) stops after seven pages, the last being the bad one. The writes after
  // the fault still go out, because nothing shows it until the read-back.
  EXPECT_EQ(result.requests_log(), connect_log() + write_blocks_log(0, 6) + write_blocks_log(6, 7, "corrupt") +
                                       write_blocks_log(7, 24) + write_info_log() + read_info_log() +
                                       read_blocks_log(kNewSize, 0, 7) + disconnect_log());
  std::vector<unsigned char> expected = new_;
  // The emulator's corruption inverts the first byte of the page. Every other byte must have
  // arrived as sent.
  expected[0x1800] = static_cast<unsigned char>(~expected[0x1800]);
  const auto flash = result.module_flash("universal-5");
  // The flash can be larger than the image; this check keeps begin() + kNewSize below within it.
  ASSERT_GE(flash.size(), expected.size());
  EXPECT_EQ(std::vector<unsigned char>(flash.begin(), flash.begin() + kNewSize), expected);
  // The descriptor stands as written although the update failed, so it alone does not show that
  // the flash is good.
  EXPECT_EQ(result.module_info("universal-5"), new_info(0));
}

// A module that stores another descriptor than the one written, in a field that the update's own check (size and
// CRC-32) does not look at: --verify fails it, naming the field, before any page is read back; the report says it
// was not verified as written. The plain update keeps its check and passes.
struct ReadBackCase {
  // Becomes the last part of the test's name, so it must be unique within the suite and hold only
  // letters, digits and underscores.
  const char* label;
  std::string readback;  // the emulator's readback key
  std::string line;      // the failure line of --verify
  std::string stored;    // what the module's descriptor holds afterwards, as its .info line
};
// GoogleTest finds this by the argument's type, which is why it stands in the same namespace as
// the struct. Failures then show the label.
void PrintTo(const ReadBackCase& c, std::ostream* os) {
  *os << c.label;
}

// The fixture already brings the test base class, so WithParamInterface adds just GetParam();
// TestWithParam would bring in a second one.
class ReadBack : public FirmwareChecks, public testing::WithParamInterface<ReadBackCase> {};

// Runs one scenario twice: with --verify the changed field must stop the update, and without it
// the same module must pass. Both runs leave the same descriptor on the module.
TEST_P(ReadBack, VerifiedUpdateFailsAtTheFieldThatDiffersAndThePlainOnePasses) {
  const ReadBackCase& c = GetParam();
  const std::string scenario = kModule + "readback = " + c.readback + "\n";
  const std::string crc = hex8(crc_of(new_));
  std::string stored = c.stored;
  // The search is case-sensitive, so it passes over "crc32=" and hits the placeholder. Each case
  // must contain it: replace() throws when the position is npos.
  stored.replace(stored.find("CRC"), 3, crc);
  ConsoleRun result = run(scenario, {"w", "new.bin", "1", "--verify", "--report", "report.jsonl"});
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.exit_code, 3);
  EXPECT_TRUE(ends_with(result.out, "100% completed\n" + c.line + "\n")) << result.out;
  // The descriptor is compared before the page phase begins, so neither its heading nor a page
  // read in the log below may appear.
  EXPECT_FALSE(contains(result.out, "Verifying flash"));
  EXPECT_EQ(result.requests_log(),
            connect_log() + write_blocks_log(0, 24) + write_info_log() + read_info_log() + disconnect_log());
  EXPECT_EQ(result.module_info("universal-5"), stored);
  const std::vector<nlohmann::json> lines = jq_lines(work_ / "report.jsonl");
  // Stops here when the report does not hold exactly one line, since lines[0] is used from here
  // on.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0]["verified"], false);
  EXPECT_EQ(lines[0]["outcome"], "failed");
  EXPECT_EQ(lines[0]["message"], c.line);
  // The report has its own error code, 12, apart from the process's exit code 3.
  EXPECT_EQ(lines[0]["error"], nlohmann::json({{"code", 12}, {"text", "Verification error"}}));
  // The report must show the descriptor that the module gave back, not the one that was sent to
  // it.
  EXPECT_EQ(lines[0]["after"], firmware_of_info(stored));

  // From here on result is the plain run; the checks of the first run must stay above this line.
  result = run(scenario, {"w", "new.bin", "1"});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_TRUE(ends_with(result.out, "\r100% completed\nFirmware successfully updated.\n")) << result.out;
  EXPECT_EQ(result.module_info("universal-5"), stored);
}

// The date case changes the date and the mode together yet expects a message about the date alone:
// the date is compared before the mode, and the first difference ends the check.
INSTANTIATE_TEST_SUITE_P(
    Fields, ReadBack,
    testing::Values(ReadBackCase{"mode", "mode=0", "Verification error: the module stores mode 0, not 1.",
                                 "version=0x00000106 date=0x20091201 size=24576 crc32=0xCRC mode=0x00000000\n"},
                    ReadBackCase{"version", "version=0x0105",
                                 "Verification error: the module stores version 1.05, not 1.06.",
                                 "version=0x00000105 date=0x20091201 size=24576 crc32=0xCRC mode=0x00000001\n"},
                    ReadBackCase{"date", "date=0x20090616 mode=3",
                                 "Verification error: the module stores date 20090616, not 20091201.",
                                 "version=0x00000106 date=0x20090616 size=24576 crc32=0xCRC mode=0x00000003\n"}),
    [](const auto& case_info) { return std::string(case_info.param.label); });

TEST_F(FirmwareChecks, PlainUpdateKeepsItsRequestsAndOutput) {
  // The same fault as in the --verify test, but here the update reports success: without the
  // option the pages are not read back, and the descriptor reads back as it was written.
  const ConsoleRun result = run(kModule + "fault = corrupt write_flash 7\n", {"w", "new.bin", "0"});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_TRUE(ends_with(result.out, "\r100% completed\nFirmware successfully updated.\n")) << result.out;
  EXPECT_FALSE(contains(result.out, "Verifying"));
  EXPECT_FALSE(contains(result.requests_log(), "read_flash"));
}

// ---------------------------------------------------------------------------------------------------------------
// v FILE

struct CompareCase {
  const char* label;
  // May contain the placeholder CRC, which the test replaces with the checksum of firmware.bin.
  std::string keys;  // the module besides its slot
  std::string file;
  std::string ending;  // the last lines of standard output
  int exit_code;
  // Zero where the outcome is settled before any page is read: by the descriptor, or by a file
  // that cannot be opened.
  uint32_t pages_read;
};
void PrintTo(const CompareCase& c, std::ostream* os) {
  *os << c.label;
}

class Compare : public FirmwareChecks, public testing::WithParamInterface<CompareCase> {
 protected:
  void SetUp() override {
    FirmwareChecks::SetUp();
    // The module's flash with one byte changed, and the descriptor of the firmware as it should be.
    std::vector<unsigned char> changed = firmware_;
    // Byte 12345 is 0x3039, at offset 57 of page 12 (12 × 1024 = 12288). The comparison therefore
    // reads 13 pages and stops. The XOR flips one bit, so the byte differs whatever it was.
    changed[12345] ^= 0x10;
    write_file(work_ / "changed.bin", changed);
  }
};

TEST_P(Compare, SaysWhetherTheModuleHoldsTheFileAndWritesNothing) {
  const CompareCase& c = GetParam();
  std::string keys = c.keys;
  const std::string crc = "0x" + hex8(crc_of(firmware_));
  // Unlike in ReadBack, the placeholder is optional here: cases without a descriptor key go
  // through unchanged.
  const auto at = keys.find("CRC");
  if (at != std::string::npos) keys.replace(at, 3, crc);
  const ConsoleRun result = run("[module]\ndriver = universal\nslot = 5\n" + keys, {"v", c.file});
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.exit_code, c.exit_code);
  EXPECT_TRUE(contains(result.out, "OK\n")) << result.out;
  EXPECT_TRUE(contains(result.out, "Verifying flash against " + c.file + "...\n")) << result.out;
  EXPECT_TRUE(ends_with(result.out, c.ending)) << result.out;
  const std::string log = result.requests_log();
  EXPECT_FALSE(contains(log, "write_")) << log;
  // With 20000 bytes, 20 pages cover the whole file. A case with no pages read still has to
  // connect and disconnect.
  EXPECT_EQ(log, connect_log() + read_blocks_log(20000, 0, c.pages_read) + disconnect_log());
}

// In one_byte_differs the descriptor is given the right checksum, so it matches the file and only
// the pages can show the change. In other_descriptor the size and checksum differ as well, but the
// version is what gets named. In missing_file the module is connected before the file is found to
// be missing.
INSTANTIATE_TEST_SUITE_P(
    ConsoleProgram, Compare,
    testing::Values(CompareCase{"matching", "flash = firmware.bin\n", "firmware.bin",
                                "\r100% completed\nFirmware matches the file.\n", 0, 20},
                    CompareCase{"one_byte_differs", "flash = changed.bin\ndescriptor = 0x0105 0x20090616 20000 CRC 0\n",
                                "firmware.bin", "% completed\nFirmware differs from the file at address 00003039.\n", 3,
                                13},
                    CompareCase{"other_descriptor", "flash = firmware.bin\n", "new.bin",
                                "Verifying flash against new.bin...\n"
                                "Firmware differs from the file: version 1.05 on the module, 1.06 in the file.\n",
                                3, 0},
                    CompareCase{"other_date", "flash = firmware.bin\ndescriptor = 0x0105 0x20090617 20000 CRC 0\n",
                                "firmware.bin",
                                "Firmware differs from the file: date 20090617 on the module, 20090616 in the file.\n",
                                3, 0},
                    CompareCase{"empty_module", "", "firmware.bin",
                                "No valid firmware found.\nVerifying flash against firmware.bin...\n"
                                "Firmware differs from the file: the module holds no valid firmware.\n",
                                3, 0},
                    CompareCase{"missing_file", "flash = firmware.bin\n", "missing.bin",
                                "Verifying flash against missing.bin...\n\nError loading firmware: Cannot open file\n",
                                3, 0}),
    [](const auto& case_info) { return std::string(case_info.param.label); });

// ---------------------------------------------------------------------------------------------------------------
// w and v with a one-click updater: the firmware appended to it, as f finds it

struct UpdaterCase {
  const char* label;
  // The command comes first and the file second; the test builds the expected heading from these
  // two.
  std::vector<std::string> args;
  std::string keys;    // the module besides its slot
  std::string ending;  // after the command's first line
  int exit_code;
  // When true, the test expects the descriptor with mode 1, so such a case must pass 1 as its
  // mode.
  bool updated;  // the module holds new.bin afterwards
};
void PrintTo(const UpdaterCase& c, std::ostream* os) {
  *os << c.label;
}

class Updater : public FirmwareChecks, public testing::WithParamInterface<UpdaterCase> {
 protected:
  void SetUp() override {
    FirmwareChecks::SetUp();
    make_updaters();
  }
};

TEST_P(Updater, CarriesTheFirmwareIntoTheModuleOrTheComparison) {
  const UpdaterCase& c = GetParam();
  const ConsoleRun result = run("[module]\ndriver = universal\nslot = 5\n" + c.keys, c.args);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.exit_code, c.exit_code);
  const std::string first =
      (c.args[0] == "w" ? "Programming flash from " : "Verifying flash against ") + c.args[1] + "...\n";
  // What comes before this heading depends on what the module holds, so the output is cut here and
  // the rest is compared exactly, with nothing extra allowed.
  const auto at = result.out.find(first);
  ASSERT_NE(at, std::string::npos) << result.out;
  EXPECT_EQ(result.out.substr(at + first.size()), c.ending);
  if (c.updated) {
    EXPECT_EQ(result.module_info("universal-5"), new_info(1));
  } else {
    // A refused file must be turned down before the first write, so that the module keeps what it
    // had.
    EXPECT_FALSE(contains(result.requests_log(), "write_")) << result.requests_log();
  }
}

const std::string kUpdaterLine = "Program with firmware appended (one-click updater).\n";
// The progress of 24 pages, as a file receives it.
std::string progress_of_24_pages() {
  std::string text;
  for (int page = 0; page < 24; ++page) {
    // The longest step is 15 characters and its terminator, which fits in 24.
    char step[24];
    std::snprintf(step, sizeof step, "\r%3d%% completed", page * 100 / 24);
    text += step;
  }
  return text + "\r100% completed";
}

// The broken updater and the one that is too large (24576 bytes against a limit of 20000) fail
// without the line that names the file an updater; that line appears once the firmware inside has
// been accepted.
INSTANTIATE_TEST_SUITE_P(
    ConsoleProgram, Updater,
    testing::Values(
        UpdaterCase{"update", {"w", "updater.exe", "1"}, "", kUpdaterLine + progress_of_24_pages() +
                    "\nFirmware successfully updated.\n", 0, true},
        UpdaterCase{"compare_matching", {"v", "updater.exe"}, "flash = new.bin\n", kUpdaterLine +
                    progress_of_24_pages() + "\nFirmware matches the file.\n", 0, false},
        UpdaterCase{"compare_other", {"v", "updater.exe"}, "flash = firmware.bin\n", kUpdaterLine +
                    "Firmware differs from the file: version 1.05 on the module, 1.06 in the file.\n", 3, false},
        UpdaterCase{"update_broken", {"w", "broken-updater.exe", "1"}, "flash = firmware.bin\n",
                    "\nError loading firmware: CRC error\n", 3, false},
        UpdaterCase{"update_too_large_for_the_module", {"w", "updater.exe", "1"}, "max_firmware_size = 20000\n",
                    "\nError loading firmware: File too large\n", 3, false},
        // A module that takes the whole program, so that it is refused for what it holds, not for its size.
        UpdaterCase{"plain_windowed_program", {"v", "z512fwgui.exe"},
                    "flash = firmware.bin\nmax_firmware_size = 4194304\n",
                    "\nError loading firmware: Wrong file format\n", 3, false}),
    [](const auto& case_info) { return std::string(case_info.param.label); });

// ---------------------------------------------------------------------------------------------------------------
// An image without a date of its own takes the file's: v compares all else

TEST_F(FirmwareChecks, CompareWithAnUndatedImageIgnoresTheFilesNewTimeStamp) {
  // Dashes in place of the date make an image without one; the version is still there.
  write_file(work_ / "nodate.bin", make_sample_image(kNewSize, "0106", "--------", 4));
  date_file(work_ / "nodate.bin");
  const ConsoleRun updated = run(kModule, {"w", "nodate.bin", "0"});
  // The comparisons below start from the module that this run leaves behind, so they mean nothing
  // if it failed.
  ASSERT_EQ(updated.exit_code, 0) << updated.out;
  EXPECT_TRUE(contains(updated.module_info("universal-5"), "version=0x00000106 date=0x20090616 ")) << "the file's date";

  // A checkout or an unzip gives the same bytes another time stamp.
  const fs::path copy = work_ / "nodate.bin";
  // Moves the file 400 days on, to 21 July 2010, while the module still stores 20090616. Comparing
  // the dates would now report a difference. The name copy is the same file, not a second one.
  fs::last_write_time(copy, fs::last_write_time(copy) + std::chrono::hours(24 * 400));
  // Carries the module's state over from the first run, so that the comparison meets exactly what
  // the update stored.
  const std::string again = "[module]\ndriver = universal\nslot = 5\n" + saved_module_keys(updated, "universal-5");
  const ConsoleRun same = run(again, {"v", "nodate.bin"});
  EXPECT_EQ(same.exit_code, 0);
  EXPECT_TRUE(ends_with(same.out, "Verifying flash against nodate.bin...\n"
                                  "Note: the image carries no date; the date is not compared.\n" +
                                      progress_of_24_pages() + "\nFirmware matches the file.\n"))
      << same.out;

  // Everything else is still compared.
  write_file(work_ / "nodate.bin", make_sample_image(kNewSize, "0107", "--------", 4));
  const ConsoleRun other = run(again, {"v", "nodate.bin"});
  EXPECT_EQ(other.exit_code, 3);
  EXPECT_TRUE(ends_with(other.out, "Note: the image carries no date; the date is not compared.\n"
                                   "Firmware differs from the file: version 1.06 on the module, 1.07 in the file.\n"))
      << other.out;
}

// ---------------------------------------------------------------------------------------------------------------
// f FILE

struct FileCase {
  const char* label;
  const char* file;
  // Holds placeholders that the test fills in: three letters for a checksum, and FILE after
  // "SHA-256: " for the digest of the whole file.
  std::string out;  // after the banner
  int exit_code;
};
void PrintTo(const FileCase& c, std::ostream* os) {
  *os << c.label;
}

class FileInfo : public FirmwareChecks, public testing::WithParamInterface<FileCase> {
 protected:
  void SetUp() override {
    FirmwareChecks::SetUp();
    make_updaters();
    std::vector<unsigned char> unversioned = firmware_;
    unversioned[128] = 'X';  // no "VER." tag: no version, no date
    write_file(work_ / "unversioned.bin", unversioned);
    // This is also the day that the intact image carries, so the date shown does not tell where it
    // came from; the note in the expected output does.
    date_file(work_ / "unversioned.bin");
    // The temporary stream is closed at the end of the statement, so the text is on disk before
    // the console opens the file.
    std::ofstream(work_ / "notes.txt") << "not firmware\n";
  }
};

TEST_P(FileInfo, ShowsWhatTheFileHoldsWithoutAnyModule) {
  const FileCase& c = GetParam();
  std::string expected = c.out;
  for (const auto& [mark, crc] : {std::pair<std::string, uint32_t>{"OLD", crc_of(firmware_)}, {"NEW", crc_of(new_)}}) {
    const auto at = expected.find(mark);
    if (at != std::string::npos) expected.replace(at, 3, hex8(crc));
  }
  // Repeats the change made in SetUp(), whose vector is local to it. Both must alter the same
  // byte, or the checksum will not fit unversioned.bin.
  std::vector<unsigned char> unversioned = firmware_;
  unversioned[128] = 'X';
  const auto at = expected.find("UNV");
  if (at != std::string::npos) expected.replace(at, 3, hex8(crc_of(unversioned)));
  // The whole file's digest, as sha256sum gives it: for an updater, the program's bytes too.
  const auto digest_at = expected.find("SHA-256: FILE");
  // "SHA-256: " is nine characters long, so the four replaced after it are the word FILE. Cases
  // that end in an error have no digest line and skip this.
  if (digest_at != std::string::npos) expected.replace(digest_at + 9, 4, sha256sum_of(work_ / c.file));
  // A module is attached, yet f neither looks for it nor sends it anything.
  const ConsoleRun result = run(kModule, {"f", c.file});
  EXPECT_EQ(result.out, kBanner + expected);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.exit_code, c.exit_code);
  // The log is empty, without even the requests of a connection.
  EXPECT_EQ(result.requests_log(), "");
}

// For the updater, the size and the checksum are those of the firmware inside it, while the digest
// covers the whole file. Without a version block the version shows as 0.00 and the run still
// succeeds, with notes.
INSTANTIATE_TEST_SUITE_P(
    ConsoleProgram, FileInfo,
    testing::Values(
        FileCase{"firmware_file", "new.bin",
                 "Firmware found: version 1.06 (20091201), size 24576, crc32 = NEW.\nSHA-256: FILE\n", 0},
        FileCase{"no_version_block", "unversioned.bin",
                 "Firmware found: version 0.00 (20090616), size 20000, crc32 = UNV.\n"
                 "Note: the image carries no version.\n"
                 "Note: the image carries no date; the date shown is the file's.\n"
                 "SHA-256: FILE\n",
                 0},
        FileCase{"updater", "updater.exe",
                 "Program with firmware appended (one-click updater).\n"
                 "Firmware found: version 1.06 (20091201), size 24576, crc32 = NEW.\n"
                 "SHA-256: FILE\n",
                 0},
        FileCase{"updater_with_bad_checksum", "broken-updater.exe", "Error loading firmware: CRC error\n", 3},
        FileCase{"plain_windowed_program", "z512fwgui.exe", "Error loading firmware: Wrong file format\n", 3},
        FileCase{"not_an_image", "notes.txt", "Error loading firmware: Wrong file format\n", 3},
        FileCase{"missing", "missing.bin", "Error loading firmware: Cannot open file\n", 3}),
    [](const auto& case_info) { return std::string(case_info.param.label); });

}  // namespace
