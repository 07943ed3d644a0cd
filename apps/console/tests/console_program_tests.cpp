// z512fwtool run as a user runs it, against emulated modules described by scenario files. The module's saved state
// and request log afterwards show what the program did to it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include <unistd.h>

#include "console_harness.h"
#include "console_suite.h"
#include "expected_usage.h"
#include "sample_image.h"
#include "z512/firmware/crc32.h"
#include "z512/testing/planted_dlls.h"
#include "z512/testing/request_log.h"
#include "z512/testing/wine.h"

namespace fs = std::filesystem;

namespace {

// Each comparison of the whole standard output starts with this line, even where the run ends
// before it reaches a module.
const std::string kBanner = "** Z512 firmware backup/update utility v1.00 **\n";
const std::string& kUsage = kUsageText;
// The leading newline ends a message that has no line end of its own. After a message that does
// end in a newline, it makes the empty line before "Program aborted.".
const std::string kAborted = "\nProgram aborted.\n";

// A module on the universal driver at slot 5 holding a 20000-byte image, version 1.05 of 16 June 2009.
const std::string kModuleWithFirmware =
    "[module]\n"
    "driver = universal\n"
    "slot = 5\n"
    "flash = firmware.bin\n";

// Scenarios name the image by file, so firmware_ and firmware.bin in work_ must hold the same
// bytes. A test that wants another image replaces both before it calls run().
class ConsoleProgram : public ConsoleSuite {
 protected:
  ConsoleProgram() : ConsoleSuite("z512-console") {}
  void SetUp() override {
    ConsoleSuite::SetUp();
    firmware_ = make_sample_image(20000, "0105", "20090616");
    write_file(work_ / "firmware.bin", firmware_);
  }


  // Only the size, the checksum and the mode are worked out here. Version and date are fixed text,
  // so the line fits only images made with "0105" and "20090616". The checksum runs over the whole
  // image, starting from 0.
  std::string firmware_line(const std::vector<unsigned char>& image, uint32_t mode = 0) const {
    return "Firmware found: version 1.05 (20090616), size " + std::to_string(image.size()) +
           ", crc32 = " + hex8(crc32_update(0, image.data(), static_cast<uint32_t>(image.size()))) +
           ", mode = " + hex8(mode) + ".\n";
  }

  // The page size and the maximum size are what a module reports when its scenario sets neither.
  // The last line comes from firmware_ as it is at the time of the call, with mode 0, so a test
  // that swaps the image for another version cannot use this text.
  std::string query_output(const std::string& found = "Device found in vexousbu slot 5\n") const {
    return kBanner + found +
           "Connected to bootrom version 1.00 on device Z512\n"
           "   Flash page size:       1024\n"
           "   Maximum firmware size: 262144\n"
           "Querying firmware... OK\n" +
           firmware_line(firmware_);
  }

  std::vector<unsigned char> firmware_;
};

// The text of one transfer's progress: "\r  0% completed" ... "\r100% completed", all on one line.
void expect_progress_line(const std::string& progress) {
  // An ASSERT in this helper ends the helper, not the test that called it. Empty text is what
  // progress_between() returns when it cannot find its two messages, so that case fails here.
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.find('\n'), std::string::npos);
  // Searching backwards from position 0 can match only at the very start, so this is a "starts
  // with" check.
  EXPECT_EQ(progress.rfind("\r  0% completed", 0), 0u) << progress;
  const std::string last = "\r100% completed";
  ASSERT_GE(progress.size(), last.size());
  EXPECT_EQ(progress.substr(progress.size() - last.size()), last);
  int previous = -1;
  // Each step has the same width: a carriage return, three places for the number and the 11
  // characters of "% completed" make 15. The text can therefore be cut at multiples of 15 without
  // searching for the returns.
  for (std::size_t at = 0; at < progress.size(); at += 15) {
    const std::string step = progress.substr(at, 15);
    // A leftover piece at the end would be shorter than 15. Stopping here keeps the cuts below
    // from working on an incomplete step.
    ASSERT_EQ(step.size(), 15u);
    ASSERT_EQ(step.substr(4), "% completed");
    // The number is padded with blanks on the left, which stoi skips: "  0" gives 0 and " 42"
    // gives 42.
    const int percent = std::stoi(step.substr(1, 3));
    // Equal neighbours pass, since a small block may not move the percentage. Only a falling
    // number is an error, and starting from -1 lets the first step be 0.
    EXPECT_GE(percent, previous);
    previous = percent;
  }
}

// What lies between a transfer's announcement line and the message that ends the progress line.
std::string progress_between(const std::string& out, const std::string& before, const std::string& after) {
  const auto start = out.find(before);
  const auto end = out.find(after);
  // The last condition also protects the subtraction below: the positions are unsigned, so an end
  // lying before the start would wrap round to a huge length. The empty result makes
  // expect_progress_line() fail.
  if (start == std::string::npos || end == std::string::npos || end < start + before.size()) return {};
  return out.substr(start + before.size(), end - start - before.size());
}

// ---------------------------------------------------------------------------------------------------------------
// The command line

struct UsageCase {
  // The label becomes part of the test's name, so it may hold only letters, digits and underscores
  // and must be unique within its suite.
  const char* label;
  std::vector<std::string> args;
  int exit_code;  // 0: asked for; 2: the command line was not understood
};
// Cases print as their label in test listings.
void PrintTo(const UsageCase& c, std::ostream* os) {
  *os << c.label;
}

// ConsoleProgram already is a gtest fixture, so only the parameter interface is added, which
// supplies GetParam().
class Usage : public ConsoleProgram, public testing::WithParamInterface<UsageCase> {};

// A usable module is attached in each case, so an empty request log shows that the program left it
// alone, not that there was nothing to open. Help that was asked for and a misunderstood command
// line print the same text on standard output and differ only in the exit code.
TEST_P(Usage, PrintsTheUsageTextWithoutOpeningAnyDevice) {
  const ConsoleRun result = run(kModuleWithFirmware, GetParam().args);
  EXPECT_EQ(result.out, kBanner + kUsage);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.exit_code, GetParam().exit_code);
  EXPECT_EQ(result.requests_log(), "");
}

// "--help" followed by "w" exits with 0 although "w" alone lacks its file and mode: the request
// for help wins over an incomplete command. An empty argument is not the same as no argument, so
// "empty" exits with 2 and "none" with 0.
INSTANTIATE_TEST_SUITE_P(CommandLine, Usage,
                         testing::Values(UsageCase{"none", {}, 0}, UsageCase{"slash_question", {"/?"}, 0},
                                         UsageCase{"dash_h", {"-h"}, 0},
                                         UsageCase{"dash_dash_help", {"--help", "w"}, 0},
                                         UsageCase{"upper_case", {"I"}, 2},
                                         UsageCase{"capital_w", {"W", "firmware.bin", "1"}, 2},
                                         UsageCase{"word", {"query"}, 2}, UsageCase{"dash", {"-i"}, 2},
                                         UsageCase{"empty", {""}, 2}, UsageCase{"update_without_file", {"w"}, 2},
                                         UsageCase{"update_without_mode", {"w", "firmware.bin"}, 2},
                                         UsageCase{"unknown_option", {"i", "--verify"}, 2},
                                         // An option's name is never another's value: the value was left out.
                                         UsageCase{"option_as_backup",
                                                   {"w", "firmware.bin", "1", "--backup", "--verify"}, 2},
                                         UsageCase{"option_as_report",
                                                   {"w", "firmware.bin", "1", "--report", "--all"}, 2}),
                         [](const auto& case_info) { return std::string(case_info.param.label); });

// The parameters hold blanks, signs and dots that a test name cannot carry, so the cases are named
// by their index: mode_4 is 4294967297, for example.
class InvalidMode : public ConsoleProgram, public testing::WithParamInterface<std::string> {};

// The file exists and is a valid image, so the mode is the only thing that can stop the run. The
// value 4294967297 is 2^32 + 1, which a conversion cut to 32 bits would take for 1.
TEST_P(InvalidMode, IsFatalBeforeAnyDeviceAccess) {
  const ConsoleRun result = run(kModuleWithFirmware, {"w", "firmware.bin", GetParam()});
  EXPECT_EQ(result.out, kBanner);
  EXPECT_EQ(result.err, "Invalid firmware mode" + kAborted);
  // A bad mode counts as a fatal failure with exit code 1 and a message on standard error, not as
  // a misunderstood command line with code 2 and the usage text.
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.requests_log(), "");
  EXPECT_EQ(read_binary_file(work_ / "firmware.bin"), firmware_);
}

// Only "0" and "1" are modes: a number that a scan would read as 0 or 1 is refused as well, "01" too.
INSTANTIATE_TEST_SUITE_P(CommandLine, InvalidMode,
                         testing::Values("2", "-1", "x", "", "4294967297", "1abc", " 0", " 1", "01", "+1", "0x1",
                                         "1.9"),
                         [](const auto& case_info) { return "mode_" + std::to_string(case_info.index); });

// ---------------------------------------------------------------------------------------------------------------
// Discovery and the query

TEST_F(ConsoleProgram, QueryPrintsBootromAndFirmwareAndClosesEverything) {
  const ConsoleRun result = run(kModuleWithFirmware, {"i"});
  EXPECT_EQ(result.out, query_output());
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.exit_code, 0);
  // The logs are compared as a whole, so an extra request, a missing one or a changed order fails
  // the test, even if the printed text stays the same.
  EXPECT_EQ(result.requests_log(), connect_log() + disconnect_log());
}

// Version 0x0A07 is shown as 10.07: the high byte in decimal, then the low byte with two digits.
// The name loses its eighth character, 0x12345 is 74565, and the date is printed by its
// hexadecimal digits. No flash file is given for the 7 bytes, so the query shows the descriptor's
// values without checking them against the contents.
TEST_F(ConsoleProgram, QueryShowsTheBootromFieldsAsReported) {
  const ConsoleRun result =
      run("[module]\ndriver = legacy\nslot = 3\nname = ABCDEFGH\nbootrom_version = 0x0A07\npage_size = 512\n"
          "max_firmware_size = 0x12345\ndescriptor = 0x0C03 0x20241231 7 0xDEADBEEF 1\n",
          {"i"});
  EXPECT_EQ(result.out, kBanner +
                            "Device found in vexousb slot 3\n"
                            "Connected to bootrom version 10.07 on device ABCDEFG\n"
                            "   Flash page size:       512\n"
                            "   Maximum firmware size: 74565\n"
                            "Querying firmware... OK\n"
                            "Firmware found: version 12.03 (20241231), size 7, crc32 = DEADBEEF, mode = 00000001.\n");
  EXPECT_EQ(result.exit_code, 0);
  // A module on the legacy driver is never asked for its type.
  EXPECT_FALSE(contains(result.requests_log(), "type_query"));
}

// With neither a flash file nor a descriptor in the scenario the module has no firmware. For a
// query that is a valid answer with exit code 0, whereas a dump of the same kind of module ends
// with 3.
TEST_F(ConsoleProgram, NoValidFirmwareWhenTheDescriptorIsEmpty) {
  const ConsoleRun result = run("[module]\ndriver = universal\nslot = 0\n", {"i"});
  EXPECT_TRUE(contains(result.out, "Querying firmware... OK\nNo valid firmware found.\n")) << result.out;
  EXPECT_EQ(result.exit_code, 0);
}

TEST_F(ConsoleProgram, TwoModulesOnOneDriverAreRefused) {
  const ConsoleRun result =
      run("[module]\ndriver = universal\nslot = 2\n[module]\ndriver = universal\nslot = 9\n", {"i"});
  EXPECT_EQ(result.out, kBanner +
                            "Device found in vexousbu slot 2\nDevice found in vexousbu slot 9\n"
                            "Several modules are attached: \"z512fwtool l\" lists them, --module DRIVER:SLOT chooses "
                            "one.\n");
  // The first message has no line end, so the general connection error follows it directly on the
  // same line.
  EXPECT_EQ(result.err, "Multiple devices connected!Cannot connect to device\n" + kAborted);
  EXPECT_EQ(result.exit_code, 1);
  // Both handles closed, the second one first; no session opened.
  const std::string log = result.requests_log();
  EXPECT_TRUE(contains(log, "universal 9 handle_close ok\nuniversal 2 handle_close ok\n")) << log;
  EXPECT_FALSE(contains(log, "session_open"));
}

// The output must equal that of a single module, and the log must not mention the legacy driver at
// all: once the universal driver has a module, the other driver is not even asked.
TEST_F(ConsoleProgram, AModuleOnTheUniversalDriverWinsOverOneOnTheLegacyDriver) {
  const ConsoleRun result = run(kModuleWithFirmware + "[module]\ndriver = legacy\nslot = 0\n", {"i"});
  EXPECT_EQ(result.out, query_output());
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_FALSE(contains(result.requests_log(), "legacy"));
}

// The module is passed over without a "Device found" line, and the run ends just as it does on an
// empty bus.
TEST_F(ConsoleProgram, AModuleOfAnotherTypeIsNoModule) {
  const ConsoleRun result = run("[module]\ndriver = universal\nslot = 1\ntype = 30\n", {"i"});
  EXPECT_EQ(result.out, kBanner);
  EXPECT_EQ(result.err, "Cannot connect to device\n" + kAborted);
  EXPECT_EQ(result.exit_code, 1);
}

// ---------------------------------------------------------------------------------------------------------------
// Fatal failures: message, an empty line, "Program aborted.", exit code 1

struct FatalCase {
  const char* label;
  // The base scenario ends with a newline inside its only [module] section, so these lines become
  // further settings of that same module.
  std::string scenario_tail;  // appended to the module with firmware
  // Holds the message with its own line end; the test adds kAborted.
  std::string err;
  // Shows how far the run got before it failed, since the steps that succeeded have already
  // printed their lines.
  std::string out_tail;  // what standard output ends with
};
// gtest finds this function through the type of its argument, so it has to stay in the same
// namespace as FatalCase.
void PrintTo(const FatalCase& c, std::ostream* os) {
  *os << c.label;
}

class Fatal : public ConsoleProgram, public testing::WithParamInterface<FatalCase> {};

TEST_P(Fatal, IsReportedOnStandardError) {
  const ConsoleRun result = run(kModuleWithFirmware + GetParam().scenario_tail, {"i"});
  EXPECT_EQ(result.err, GetParam().err + kAborted);
  EXPECT_EQ(result.exit_code, 1);
  const std::string& tail = GetParam().out_tail;
  // Without this check a shorter output would make the unsigned subtraction below wrap round.
  ASSERT_GE(result.out.size(), tail.size());
  EXPECT_EQ(result.out.substr(result.out.size() - tail.size()), tail) << result.out;
}

// The cases follow the course of a query. Failures up to the bootrom query leave "slot 5" as the
// last output, because the "Connected" line is not printed yet. A failed firmware query leaves
// "Querying firmware... " without its "OK". A failed close comes after the complete query output,
// and is fatal all the same.
INSTANTIATE_TEST_SUITE_P(
    Run, Fatal,
    testing::Values(
        FatalCase{"session_open_fails", "fault = fail session_open\n", "Cannot open session: Device I/O error\n",
                  "slot 5\n"},
        FatalCase{"session_open_untagged", "tag = init\n", "Cannot open session: Incompatible device\n", "slot 5\n"},
        FatalCase{"session_token_refused", "fault = refuse session_token\n", "Cannot open session: Device I/O error\n",
                  "slot 5\n"},
        FatalCase{"bootrom_query_short", "fault = short get_info\n",
                  "Cannot get bootrom information: IOCTL size mismatch\n", "slot 5\n"},
        // The one real timeout of the suite: under Wine it waits out the 2000 ms request timeout.
        FatalCase{"firmware_query_hangs", "fault = hang read_info\n", "Cannot query firmware: Device I/O timeout\n",
                  "Maximum firmware size: 262144\nQuerying firmware... "},
        FatalCase{"module_unplugged", "fault = unplug read_info\n", "Cannot query firmware: Device I/O error\n",
                  "Querying firmware... "},
        FatalCase{"session_close_fails", "fault = fail session_close\n", "Cannot close session: Device I/O error\n",
                  "mode = 00000000.\n"}),
    [](const auto& case_info) { return std::string(case_info.param.label); });

// A dump is asked for here, but the run fails while connecting, so it ends with exit code 1 and
// not with the 3 of a dump that failed.
TEST_F(ConsoleProgram, NoModuleMeansNoConnection) {
  const ConsoleRun result = run("# an empty bus\n", {"r"});
  EXPECT_EQ(result.out, kBanner);
  EXPECT_EQ(result.err, "Cannot connect to device\n" + kAborted);
  EXPECT_EQ(result.exit_code, 1);
}

// The message for a wrong tag is checked among the Fatal cases. This test looks at the order of
// requests: the reply to session_open is checked before session_token is sent, so a device with
// the wrong tag does not receive it.
TEST_F(ConsoleProgram, AnUntaggedSessionReplyIsNotAnswered) {
  const ConsoleRun result = run(kModuleWithFirmware + "tag = TINI\n", {"i"});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_FALSE(contains(result.requests_log(), "session_token"));
}

// ---------------------------------------------------------------------------------------------------------------
// Dump

TEST_F(ConsoleProgram, DumpWritesTheFirmwareUnderItsNameOverAnyEarlierFile) {
  // The earlier file is shorter and has other contents, so the comparison at the end can only
  // succeed if it was replaced completely.
  write_file(work_ / "Z512_105_20090616.bin", {'o', 'l', 'd'});
  const ConsoleRun result = run(kModuleWithFirmware, {"r"});
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.exit_code, 0);
  const std::string announce = "Dumping flash to Z512_105_20090616.bin...\n";
  const std::string done = "\nFirmware successfully dumped.\n";
  EXPECT_EQ(result.out.rfind(query_output() + announce, 0), 0u) << result.out;
  EXPECT_EQ(result.out.substr(result.out.size() - done.size()), done);
  expect_progress_line(progress_between(result.out, announce, done));
  EXPECT_EQ(read_binary_file(work_ / "Z512_105_20090616.bin"), firmware_);
  // This is the last block. 20000 bytes are 19 pages of 1024 and a rest of 544: the block starts
  // at 19456, which is 0x4C00, and asks for just those 544 bytes and not for a full page.
  EXPECT_TRUE(contains(result.requests_log(), "read_flash dir=1 value=0x4C00 index=0x0300 size=544 ok\n"));
}

TEST_F(ConsoleProgram, DumpNameShowsTwoDigitsOfMinorVersion) {
  // The scenario reads the image by file name, so the file is rewritten along with the member.
  // Version 1203 gives "1203" in the dump's name, while 0105 gives "105": the major number has no
  // leading zero, the minor one keeps it.
  firmware_ = make_sample_image(300, "1203", "20240101");
  write_file(work_ / "firmware.bin", firmware_);
  const ConsoleRun result = run(kModuleWithFirmware, {"r"});
  EXPECT_TRUE(contains(result.out, "Dumping flash to Z512_1203_20240101.bin...\n")) << result.out;
  EXPECT_EQ(read_binary_file(work_ / "Z512_1203_20240101.bin"), firmware_);
}

TEST_F(ConsoleProgram, DumpNameCannotLeaveTheCurrentFolder) {
  // With this folder in place a slash left in the name would lead to a file inside it, which the
  // check for an empty folder would catch. The slash, the backslash and the colon each become an
  // underscore. The star is the eighth character and is cut off, so no second underscore stands
  // before "105".
  fs::create_directories(work_ / "a");
  const ConsoleRun result = run(kModuleWithFirmware + "name = a/b\\c:d*\n", {"r"});
  EXPECT_TRUE(contains(result.out, "Dumping flash to a_b_c_d_105_20090616.bin...\n")) << result.out;
  EXPECT_EQ(read_binary_file(work_ / "a_b_c_d_105_20090616.bin"), firmware_);
  EXPECT_TRUE(fs::is_empty(work_ / "a"));
}

TEST_F(ConsoleProgram, DumpOfAnEmptyModuleDoesNothing) {
  const ConsoleRun result = run("[module]\ndriver = universal\nslot = 5\n", {"r"});
  // 25 is the length of the expected line, including its newline.
  EXPECT_EQ(result.out.substr(result.out.size() - 25), "No valid firmware found.\n");
  EXPECT_EQ(result.exit_code, 3);
  EXPECT_FALSE(contains(result.requests_log(), "read_flash"));
  // The image written by SetUp() is the only .bin file that may be here; another one would be a
  // dump.
  for (const auto& entry : fs::directory_iterator(work_)) {
    if (entry.path().filename() != "firmware.bin") {
      EXPECT_NE(entry.path().extension(), ".bin") << entry.path();
    }
  }
}

TEST_F(ConsoleProgram, DumpWithABadChecksumWritesNothingAndKeepsAnEarlierFile) {
  write_file(work_ / "Z512_105_20090616.bin", {'o', 'l', 'd'});
  // The flash holds the real image, but the descriptor claims a checksum that does not match it.
  // The mismatch shows only after the whole transfer, which is why the progress still has to reach
  // 100 percent.
  const ConsoleRun result =
      run("[module]\ndriver = universal\nslot = 5\nflash = firmware.bin\n"
          "descriptor = 0x0105 0x20090616 20000 0x12345678 0\n",
          {"r"});
  const std::string failed = "\nError reading firmware: CRC error\n";
  EXPECT_EQ(result.out.substr(result.out.size() - failed.size()), failed);
  expect_progress_line(progress_between(result.out, "Dumping flash to Z512_105_20090616.bin...\n", failed));
  EXPECT_EQ(result.exit_code, 3);
  // The earlier file survives although all the data had arrived, so the target must not be touched
  // before the checksum has been compared.
  EXPECT_EQ(read_binary_file(work_ / "Z512_105_20090616.bin"), (std::vector<unsigned char>{'o', 'l', 'd'}));
}

TEST_F(ConsoleProgram, DumpThatCannotBeSavedLeavesWhatWasThere) {
  // A folder that is not empty occupies the dump's name, so no file can take its place.
  fs::create_directories(work_ / "Z512_105_20090616.bin" / "inside");
  const ConsoleRun result = run(kModuleWithFirmware, {"r"});
  EXPECT_TRUE(contains(result.out, "\nCannot save file: ")) << result.out;
  EXPECT_EQ(result.exit_code, 3);
  EXPECT_TRUE(fs::is_directory(work_ / "Z512_105_20090616.bin" / "inside"));
  // No half-written file is left behind either.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(work_)) names.push_back(entry.path().filename().string());
  for (const auto& name : names) {
    // The folder also holds the scenario and the files whose names begin with "state-", so these
    // are let through. Any other name fails the test and is printed.
    EXPECT_TRUE(name == "firmware.bin" || name == "scenario.txt" || name == "Z512_105_20090616.bin" ||
                name.rfind("state-", 0) == 0)
        << name;
  }
}

// Once the dump itself is under way, a failure is reported on standard output with exit code 3.
// The same device error during the query would go to standard error, end in "Program aborted." and
// give code 1.
TEST_F(ConsoleProgram, DumpInterruptedByAFailedBlockReportsIt) {
  const ConsoleRun result = run(kModuleWithFirmware + "fault = fail read_flash 3\n", {"r"});
  EXPECT_TRUE(contains(result.out, "\nError reading firmware: Device I/O error\n")) << result.out;
  EXPECT_EQ(result.exit_code, 3);
  EXPECT_FALSE(fs::exists(work_ / "Z512_105_20090616.bin"));
}

// ---------------------------------------------------------------------------------------------------------------
// Update

// Flash that is not erased, so that the 0xFF fill of the last page shows.
const std::string kModuleWithDirtyFlash =
    "[module]\ndriver = universal\nslot = 5\nflash = dirty.bin\ndescriptor = none\n";

class Update : public ConsoleProgram {
 protected:
  void SetUp() override {
    ConsoleProgram::SetUp();
    // Four pages of zeros, one more than the image needs: 2500 bytes fill two pages of 1024 and
    // part of a third. Both the fill in the third page and the untouched fourth page can then be
    // told from erased flash.
    write_file(work_ / "dirty.bin", std::vector<unsigned char>(4096, 0x00));
    image_ = make_sample_image(2500, "0105", "20090616", 7);
    write_file(work_ / "new.bin", image_);
  }
  std::vector<unsigned char> image_;
};

TEST_F(Update, ProgramsTheImageWithFillAndStoresTheChosenMode) {
  const ConsoleRun result = run(kModuleWithDirtyFlash, {"w", "new.bin", "1"});
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.exit_code, 0);
  // The missing firmware is reported and the update goes on, so an empty module can be programmed.
  const std::string announce = "Querying firmware... OK\nNo valid firmware found.\nProgramming flash from new.bin...\n";
  const std::string done = "\nFirmware successfully updated.\n";
  EXPECT_TRUE(contains(result.out, announce)) << result.out;
  EXPECT_EQ(result.out.substr(result.out.size() - done.size()), done);
  expect_progress_line(progress_between(result.out, announce, done));

  const auto flash = result.module_flash("universal-5");
  ASSERT_EQ(flash.size(), 262144u);
  EXPECT_EQ(std::vector<unsigned char>(flash.begin(), flash.begin() + 2500), image_);
  // Programming works in whole pages. The third page ends at 3072, so 3072 - 2500 = 572 bytes
  // after the image are filled with 0xFF.
  EXPECT_EQ(std::vector<unsigned char>(flash.begin() + 2500, flash.begin() + 3072),
            std::vector<unsigned char>(572, 0xFF));
  // The page behind the image keeps its old zeros: an update changes only the pages it needs and
  // does not clear the rest of the flash.
  EXPECT_EQ(std::vector<unsigned char>(flash.begin() + 3072, flash.begin() + 4096),
            std::vector<unsigned char>(1024, 0x00));
  // Size and checksum describe the 2500 bytes of the image without the fill. The mode is the one
  // given on the command line.
  EXPECT_EQ(result.module_info("universal-5"),
            "version=0x00000105 date=0x20090616 size=2500 crc32=0x" +
                hex8(crc32_update(0, image_.data(), static_cast<uint32_t>(image_.size()))) + " mode=0x00000001\n");
}

struct LoadFailureCase {
  const char* label;
  // A complete scenario and not a tail, because the size limit of the first case belongs to a
  // module of its own.
  std::string scenario;
  std::string file;
  std::string text;
};
void PrintTo(const LoadFailureCase& c, std::ostream* os) {
  *os << c.label;
}

class UpdateLoadFailure : public Update, public testing::WithParamInterface<LoadFailureCase> {};

// The image is checked before the first write, so the log holds neither write_flash nor
// write_info. The command fails with code 3, yet the session is closed in the normal way and
// standard error stays empty.
TEST_P(UpdateLoadFailure, LeavesTheModuleUntouched) {
  std::vector<unsigned char> not_an_image = image_;
  // One changed byte near the start is enough for the file to be refused as an image.
  not_an_image[3] = 0x00;
  write_file(work_ / "bad.bin", not_an_image);
  const ConsoleRun result = run(GetParam().scenario, {"w", GetParam().file, "0"});
  // The error follows the announcement after one empty line, with no progress text in between,
  // since no transfer has begun.
  EXPECT_TRUE(contains(result.out, "Programming flash from " + GetParam().file +
                                       "...\n\nError loading firmware: " + GetParam().text + "\n"))
      << result.out;
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.exit_code, 3);
  const std::string log = result.requests_log();
  EXPECT_FALSE(contains(log, "write_flash"));
  EXPECT_FALSE(contains(log, "write_info"));
  EXPECT_TRUE(contains(log, "session_close"));
}

// The limit of 2499 is one byte below the size of the image, which tests the edge of the size
// check. The file missing.bin is not created by any fixture.
INSTANTIATE_TEST_SUITE_P(
    Update, UpdateLoadFailure,
    testing::Values(LoadFailureCase{"too_large", "[module]\ndriver = universal\nslot = 5\nmax_firmware_size = 2499\n",
                                    "new.bin", "File too large"},
                    LoadFailureCase{"missing", kModuleWithDirtyFlash, "missing.bin", "Cannot open file"},
                    LoadFailureCase{"not_an_image", kModuleWithDirtyFlash, "bad.bin", "Wrong file format"}),
    [](const auto& case_info) { return std::string(case_info.param.label); });

// The image takes three pages, so a fault tied to the second write leaves the flash partly
// programmed, and the output has to say so right after the error.
TEST_F(Update, AFailedPageIsReportedAndTheRunEndsNormally) {
  const ConsoleRun result = run(kModuleWithDirtyFlash + "fault = fail write_flash 2\n", {"w", "new.bin", "0"});
  EXPECT_TRUE(contains(result.out, "\nFirmware update failed: Device I/O error\n" + kPartlyWritten)) << result.out;
  EXPECT_EQ(result.exit_code, 3);
  // The descriptor is still empty, so the module does not present the partly written image as
  // valid firmware.
  EXPECT_EQ(result.module_info("universal-5"),
            "version=0x00000000 date=0x00000000 size=0 crc32=0x00000000 mode=0x00000000\n");
}

// No request is made to fail here. The error comes from comparing what the module reports after
// the update with what was sent, so a successful write alone does not count as a successful
// update.
TEST_F(Update, AModuleThatStoresAnotherSizeFailsVerification) {
  const ConsoleRun result = run(kModuleWithDirtyFlash + "readback = size=0\n", {"w", "new.bin", "0"});
  EXPECT_TRUE(contains(result.out, "\nFirmware update failed: Verification error\n")) << result.out;
  EXPECT_EQ(result.exit_code, 3);
}

// The close is still fatal, but the module has changed: the run ends as a failed command, not as one aborted
// before anything happened.
TEST_F(Update, AFailedSessionCloseAfterASuccessfulUpdateIsFatalAndAFailure) {
  const ConsoleRun result = run(kModuleWithDirtyFlash + "fault = fail session_close\n", {"w", "new.bin", "1"});
  EXPECT_TRUE(contains(result.out, "\nFirmware successfully updated.\n")) << result.out;
  EXPECT_EQ(result.err, "Cannot close session: Device I/O error\n" + kAborted);
  // The same fault after a plain query ends with exit code 1, as the session_close_fails case
  // shows.
  EXPECT_EQ(result.exit_code, 3);
}

// ---------------------------------------------------------------------------------------------------------------
// DLLs planted beside the program and in its current folder under the names of system DLLs

struct PlantedCase {
  const char* label;
  std::vector<std::string> args;
  // The name contains the version and date of the image made in ConsoleProgram::SetUp(), so it has
  // to change along with them.
  const char* written;  // the file the run writes into the current folder, or nullptr
};
void PrintTo(const PlantedCase& c, std::ostream* os) {
  *os << c.label;
}

class PlantedDllFolders : public ConsoleProgram, public testing::WithParamInterface<PlantedCase> {};

// The run is the same as in a clean folder, and none of the planted DLLs runs in the program.
TEST_P(PlantedDllFolders, NeverRunAndChangeNothing) {
  if (!harness_->wine()) GTEST_SKIP() << "only the Windows program loads DLLs";
  const PlantedCase& c = GetParam();
  // The reference run has to come before the planting, because the DLLs also go into work_, where
  // this run takes place.
  const ConsoleRun clean = run(kModuleWithFirmware, c.args);
  std::vector<unsigned char> clean_written;
  if (c.written) {
    clean_written = read_binary_file(work_ / c.written);
    // The second run must write the file itself. If the first one stayed, a run that wrote nothing
    // would still pass the comparison.
    fs::remove(work_ / c.written);
  }

  PlantedDlls planted(harness_->wine_build(), wine_prefix());
  // Guards against a test that proves nothing: with an empty or very short list of names the
  // checks below would pass without a real attempt.
  ASSERT_GT(planted.names().size(), 100u);
  // The program runs from a folder of its own, so that DLLs can lie beside it without being put
  // into the build folder.
  const fs::path folder = work_ / "program";
  planted.plant(folder);
  planted.plant(work_);
  // copy_file does not create folders, so the copy has to come after plant(), which has put its
  // files there.
  fs::copy_file(harness_->wine_build() / "apps/console/z512fwtool.exe", folder / "z512fwtool.exe");
  // From here on run() starts the copy, which has the planted DLLs both beside it and in its
  // current folder.
  harness_->use_program(folder / "z512fwtool.exe");
  const ConsoleRun planted_run = run(kModuleWithFirmware, c.args);

  // The comparisons below cannot replace this check: a planted DLL might run and still leave the
  // output and the requests as they were.
  EXPECT_EQ(planted.markers(), "");
  EXPECT_EQ(planted_run.out, clean.out);
  EXPECT_EQ(planted_run.err, clean.err);
  EXPECT_EQ(planted_run.exit_code, clean.exit_code);
  EXPECT_EQ(planted_run.requests_log(), clean.requests_log());
  if (c.written) {
    EXPECT_EQ(read_binary_file(work_ / c.written), clean_written);
  }
}

INSTANTIATE_TEST_SUITE_P(ConsoleProgram, PlantedDllFolders,
                         testing::Values(PlantedCase{"query", {"i"}, nullptr},
                                         PlantedCase{"dump", {"r"}, "Z512_105_20090616.bin"},
                                         // f's digest: bcrypt.dll, loaded on its first call.
                                         PlantedCase{"file_digest", {"f", "firmware.bin"}, nullptr}),
                         [](const auto& case_info) { return std::string(case_info.param.label); });

}  // namespace
