// The exit code tells a script what happened: each way a run can end, with what it printed last and what the
// module holds afterwards; and r FILE, which dumps into the file named.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "console_harness.h"
#include "console_suite.h"
#include "sample_image.h"
#include "z512/firmware/crc32.h"

namespace fs = std::filesystem;

namespace {

// Runs the console program on a module described by a scenario text and checks the exit code, the
// printed text and what the module holds afterwards. The fixture writes the same current, new and
// broken images for each test. A table of OutcomeCase rows goes through one test body, where a
// fault line in the scenario sets the moment of failure. The remaining tests need several steps or
// look at files: one feeds the state saved by a cut-off run into further runs, the others dump
// into a named file and inspect the folder.
const std::string kAborted = "\nProgram aborted.\n";

// A module on the universal driver at slot 5 holding firmware.bin, version 1.05 of 16 June 2009.
const std::string kModule = "[module]\ndriver = universal\nslot = 5\nflash = firmware.bin\n";
// Without a flash line the module has no valid firmware. Both texts end in a newline inside the
// [module] section, so a test can append further keys such as fault or max_firmware_size.
const std::string kEmptyModule = "[module]\ndriver = universal\nslot = 5\n";

// Gives the descriptor line expected from module_info for an image. Version and date go in as hex
// digits in text form, so "0105" becomes 0x00000105; the mode is 0 for the firmware a module
// starts with and w's last argument after an update.
std::string info_line(const std::vector<unsigned char>& image, const char* version, const char* date, uint32_t mode) {
  char text[128];
  std::snprintf(text, sizeof text, "version=0x0000%s date=0x%s size=%zu crc32=0x%08X mode=0x%08X\n", version, date,
                image.size(), crc32_update(0, image.data(), static_cast<uint32_t>(image.size())), mode);
  return text;
}

const std::string kNoFirmwareInfo = "version=0x00000000 date=0x00000000 size=0 crc32=0x00000000 mode=0x00000000\n";

class ConsoleOutcome : public ConsoleSuite {
 protected:
  ConsoleOutcome() : ConsoleSuite("z512-console-outcome") {}
  void SetUp() override {
    ConsoleSuite::SetUp();
    firmware_ = make_sample_image(20000, "0105", "20090616");
    write_file(work_ / "firmware.bin", firmware_);
    // 2500 bytes go out as three page writes of 1024, 1024 and 452 bytes, so a fault can hit the
    // first, the middle or the last one.
    update_ = make_sample_image(2500, "0106", "20091201", 7);
    write_file(work_ / "new.bin", update_);
    std::vector<unsigned char> not_an_image = update_;
    // One changed byte is enough for the program to answer "Wrong file format"; the rest equals
    // new.bin.
    not_an_image[3] = 0x00;
    write_file(work_ / "bad.bin", not_an_image);
  }
  // The files the run left in the work folder, but for the saved states.
  std::vector<std::string> files() const {
    std::vector<std::string> names;
    // Looks at the top level only, so a subfolder counts as one name and what it holds is not
    // listed.
    for (const auto& entry : fs::directory_iterator(work_)) {
      const std::string name = entry.path().filename().string();
      if (name.rfind("state-", 0) != 0) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  std::vector<unsigned char> firmware_;
  std::vector<unsigned char> update_;
};

// ---------------------------------------------------------------------------------------------------------------
// Every way a run ends

// What the module's descriptor holds after the run.
enum class Held { firmware, firmware_wrong_crc, update, update_size_0, nothing };

struct OutcomeCase {
  const char* label;
  std::string scenario;
  std::vector<std::string> args;
  int exit_code;
  // Just the ending is compared, so the progress lines before it are left open. Where the ending
  // begins with a newline, the message must also start a line of its own.
  std::string out_end;  // what standard output ends with
  // Compared whole, so an empty string demands silence on standard error. kAborted starts with a
  // newline: it ends the line after "Invalid firmware mode" and leaves a blank line after a
  // message that has its own newline.
  std::string err;
  // This is the descriptor, not the flash: a row whose update stops at the second page still says
  // firmware, since the descriptor is written last.
  Held held;  // what the module holds afterwards
};
void PrintTo(const OutcomeCase& c, std::ostream* os) {
  *os << c.label;
}

// WithParamInterface adds the parameter alone. TestWithParam would bring in testing::Test a second
// time, next to the one ConsoleOutcome already has.
class RunOutcomes : public ConsoleOutcome, public testing::WithParamInterface<OutcomeCase> {};

TEST_P(RunOutcomes, EndWithTheExitCodeOfWhatHappened) {
  const OutcomeCase& c = GetParam();
  const ConsoleRun result = run(c.scenario, c.args);
  EXPECT_EQ(result.exit_code, c.exit_code);
  EXPECT_TRUE(ends_with(result.out, c.out_end)) << result.out;
  EXPECT_EQ(result.err, c.err);
  const std::string held = result.module_info("universal-5");
  switch (c.held) {
    case Held::firmware:
      EXPECT_EQ(held, info_line(firmware_, "0105", "20090616", 0));
      break;
    case Held::firmware_wrong_crc:
      // The row's descriptor line sets this CRC in place of the image's own, and a failed dump
      // must leave it as it was.
      EXPECT_EQ(held, "version=0x00000105 date=0x20090616 size=20000 crc32=0x12345678 mode=0x00000000\n");
      break;
    case Held::update:
      EXPECT_EQ(held, info_line(update_, "0106", "20091201", 1));
      break;
    case Held::nothing:
      EXPECT_EQ(held, kNoFirmwareInfo);
      break;
    case Held::update_size_0: {
      // The readback line changes the size alone, so the expected text is the full update's with
      // the nine characters of size=2500 replaced. This relies on update_ being 2500 bytes: if the
      // text were not found, replace would throw std::out_of_range.
      std::string expected = info_line(update_, "0106", "20091201", 1);
      expected.replace(expected.find("size=2500"), 9, "size=0");
      EXPECT_EQ(held, expected);
      break;
    }
  }
  // No dump is left behind by a run that did not say it dumped.
  if (!ends_with(c.out_end, "Firmware successfully dumped.\n")) {
    EXPECT_EQ(files(), (std::vector<std::string>{"bad.bin", "firmware.bin", "new.bin", "scenario.txt"}));
  }
}

const std::string kDumped = "\nFirmware successfully dumped.\n";
const std::string kUpdated = "\nFirmware successfully updated.\n";

// A failing session close shows the split between 1 and 3: after i, or after a file that would not
// load, the run ends with 1, but after a successful update with 3. kPartlyWritten is expected once
// a page is in flash: when write 2 of 3 fails, one new page is there and the line is printed; when
// write 1 fails, it is not. The size limit is tried at its edge, 2499 against a file of 2500
// bytes. Labels become test names and must be unique.
INSTANTIATE_TEST_SUITE_P(
    Console, RunOutcomes,
    testing::Values(
        // 0: the command did what was asked.
        OutcomeCase{"query", kModule, {"i"}, 0, "mode = 00000000.\n", "", Held::firmware},
        OutcomeCase{"query_empty_module", kEmptyModule, {"i"}, 0, "No valid firmware found.\n", "", Held::nothing},
        OutcomeCase{"dump", kModule, {"r"}, 0, kDumped, "", Held::firmware},
        OutcomeCase{"update", kModule, {"w", "new.bin", "1"}, 0, kUpdated, "", Held::update},
        // 3: the dump or the update failed, with today's messages.
        OutcomeCase{"dump_empty_module", kEmptyModule, {"r"}, 3, "No valid firmware found.\n", "", Held::nothing},
        OutcomeCase{"dump_crc_error",
                    kModule + "descriptor = 0x0105 0x20090616 20000 0x12345678 0\n",
                    {"r"},
                    3,
                    "\nError reading firmware: CRC error\n",
                    "",
                    Held::firmware_wrong_crc},
        OutcomeCase{"dump_failed_block",
                    kModule + "fault = fail read_flash 3\n",
                    {"r"},
                    3,
                    "\nError reading firmware: Device I/O error\n",
                    "",
                    Held::firmware},
        OutcomeCase{"update_missing_file",
                    kModule,
                    {"w", "missing.bin", "1"},
                    3,
                    "Programming flash from missing.bin...\n\nError loading firmware: Cannot open file\n",
                    "",
                    Held::firmware},
        OutcomeCase{"update_not_an_image",
                    kModule,
                    {"w", "bad.bin", "1"},
                    3,
                    "\nError loading firmware: Wrong file format\n",
                    "",
                    Held::firmware},
        OutcomeCase{"update_too_big",
                    kEmptyModule + "max_firmware_size = 2499\n",
                    {"w", "new.bin", "1"},
                    3,
                    "\nError loading firmware: File too large\n",
                    "",
                    Held::nothing},
        OutcomeCase{"update_failed_page",
                    kModule + "fault = fail write_flash 2\n",
                    {"w", "new.bin", "1"},
                    3,
                    "\nFirmware update failed: Device I/O error\n" + kPartlyWritten,
                    "",
                    Held::firmware},
        OutcomeCase{"update_wrong_readback",
                    kModule + "readback = size=0\n",
                    {"w", "new.bin", "1"},
                    3,
                    "\nFirmware update failed: Verification error\n" + kPartlyWritten,
                    "",
                    Held::update_size_0},
        OutcomeCase{"update_failed_first_page",
                    kModule + "fault = fail write_flash 1\n",
                    {"w", "new.bin", "1"},
                    3,
                    "% completed\nFirmware update failed: Device I/O error\n",
                    "",
                    Held::firmware},
        // 3 also once a flash request was sent and the module is then gone: the close fails after the command's
        // own failure, or after its success.
        OutcomeCase{"update_unplugged",
                    kModule + "fault = unplug write_flash 3\n",
                    {"w", "new.bin", "1"},
                    3,
                    "\nFirmware update failed: Device I/O error\n" + kPartlyWritten,
                    "Cannot close session: Device I/O error\n" + kAborted,
                    Held::firmware},
        OutcomeCase{"dump_unplugged",
                    kModule + "fault = unplug read_flash 3\n",
                    {"r"},
                    3,
                    "\nError reading firmware: Device I/O error\n",
                    "Cannot close session: Device I/O error\n" + kAborted,
                    Held::firmware},
        OutcomeCase{"update_then_unplugged",
                    kModule + "fault = unplug session_close\n",
                    {"w", "new.bin", "1"},
                    3,
                    kUpdated,
                    "Cannot close session: Device I/O error\n" + kAborted,
                    Held::update},
        OutcomeCase{"compare_unplugged",
                    kModule + "fault = unplug read_flash 2\n",
                    {"v", "firmware.bin"},
                    3,
                    "\nError reading firmware: Device I/O error\n",
                    "Cannot close session: Device I/O error\n" + kAborted,
                    Held::firmware},
        OutcomeCase{"close_fails_after_failed_update",
                    kModule + "fault = fail write_flash 2\nfault = fail session_close\n",
                    {"w", "new.bin", "1"},
                    3,
                    "\nFirmware update failed: Device I/O error\n" + kPartlyWritten,
                    "Cannot close session: Device I/O error\n" + kAborted,
                    Held::firmware},
        // 1: the run was aborted, also after a command that failed before its first flash request.
        OutcomeCase{"invalid_mode",
                    kModule,
                    {"w", "new.bin", "2"},
                    1,
                    "v1.00 **\n",
                    "Invalid firmware mode" + kAborted,
                    Held::firmware},
        OutcomeCase{"no_module",
                    kModule + "type = 30\n",
                    {"r"},
                    1,
                    "v1.00 **\n",
                    "Cannot connect to device\n" + kAborted,
                    Held::firmware},
        OutcomeCase{"query_then_unplugged",
                    kModule + "fault = unplug session_close\n",
                    {"i"},
                    1,
                    "mode = 00000000.\n",
                    "Cannot close session: Device I/O error\n" + kAborted,
                    Held::firmware},
        OutcomeCase{"close_fails_after_failed_load",
                    kModule + "fault = fail session_close\n",
                    {"w", "missing.bin", "1"},
                    1,
                    "\nError loading firmware: Cannot open file\n",
                    "Cannot close session: Device I/O error\n" + kAborted,
                    Held::firmware}),
    [](const auto& case_info) { return std::string(case_info.param.label); });

// ---------------------------------------------------------------------------------------------------------------
// An update cut off by an unplugged module

// The descriptor is written last, so the module plugged in again still describes its old firmware; the update's
// own lines are the only ones that can say its flash has changed, and v finds the change.
TEST_F(ConsoleOutcome, ACutOffUpdateSaysTheFlashIsPartlyWrittenWhichQueryCannotSee) {
  // 24576 bytes are 24 pages of 1024. The fifth write is cut off, so 4 x 1024 = 4096 bytes are in,
  // and 4096 of 24576 is 16.7 percent, printed as 16.
  const std::vector<unsigned char> big = make_sample_image(24576, "0106", "20091201", 2);
  write_file(work_ / "big.bin", big);
  const ConsoleRun cut = run(kModule + "fault = unplug write_flash 5\n", {"w", "big.bin", "1"});
  EXPECT_EQ(cut.exit_code, 3);
  EXPECT_TRUE(ends_with(cut.out, " 16% completed\nFirmware update failed: Device I/O error\n" + kPartlyWritten))
      << cut.out;
  EXPECT_EQ(cut.err, "Cannot close session: Device I/O error\n" + kAborted);
  // Four pages of the new image, then the old one.
  const std::vector<unsigned char> flash = cut.module_flash("universal-5");
  // ASSERT stops the test here, because the comparisons below read up to firmware_.size() bytes of
  // flash and would run past the end of a shorter one.
  ASSERT_GE(flash.size(), firmware_.size());
  EXPECT_TRUE(std::equal(big.begin(), big.begin() + 4096, flash.begin()));
  EXPECT_TRUE(std::equal(firmware_.begin() + 4096, firmware_.end(), flash.begin() + 4096));

  // The keys saved from the cut-off run stand where kModule has its flash line, and without a
  // fault line the module answers normally again. Both runs below start from this same text.
  const std::string again = "[module]\ndriver = universal\nslot = 5\n" + saved_module_keys(cut, "universal-5");
  const ConsoleRun query = run(again, {"i"});
  EXPECT_EQ(query.exit_code, 0);
  // Version, size and CRC are the old image's although the first 4096 bytes of flash are not.
  EXPECT_TRUE(ends_with(query.out, "Firmware found: version 1.05 (20090616), size 20000, crc32 = 90EA44BB, "
                                   "mode = 00000000.\n"))
      << query.out;
  const ConsoleRun compared = run(again, {"v", "firmware.bin"});
  EXPECT_EQ(compared.exit_code, 3);
  // The difference shows at address 0, since the first page already belongs to the new image.
  EXPECT_TRUE(ends_with(compared.out, "\nFirmware differs from the file at address 00000000.\n")) << compared.out;
}

// ---------------------------------------------------------------------------------------------------------------
// r FILE

TEST_F(ConsoleOutcome, DumpIntoANewFileOfARelativeName) {
  fs::create_directories(work_ / "sub");
  const ConsoleRun result = run(kModule, {"r", "sub/backup.bin"});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_NE(result.out.find("Dumping flash to sub/backup.bin...\n"), std::string::npos) << result.out;
  EXPECT_TRUE(ends_with(result.out, kDumped));
  // The relative name counts from the work folder, so this is where the dump must be.
  EXPECT_EQ(read_binary_file(work_ / "sub" / "backup.bin"), firmware_);
  // The name made of device, version and date is not written.
  EXPECT_FALSE(fs::exists(work_ / "Z512_105_20090616.bin"));
  // Exactly one entry: no temporary or partial file stays beside the dump.
  EXPECT_EQ(std::distance(fs::directory_iterator(work_ / "sub"), fs::directory_iterator()), 1);
}

TEST_F(ConsoleOutcome, DumpReplacesAnExistingFileOnlyWhenComplete) {
  const std::vector<unsigned char> old = {'o', 'l', 'd'};
  write_file(work_ / "backup.bin", old);
  // Six reads succeed and the seventh fails, so the dump breaks off midway; the three old bytes
  // must still be there afterwards.
  const ConsoleRun failed = run(kModule + "fault = fail read_flash 7\n", {"r", "backup.bin"});
  EXPECT_EQ(failed.exit_code, 3);
  EXPECT_EQ(read_binary_file(work_ / "backup.bin"), old);

  const ConsoleRun done = run(kModule, {"r", "backup.bin"});
  EXPECT_EQ(done.exit_code, 0);
  EXPECT_EQ(read_binary_file(work_ / "backup.bin"), firmware_);
  // The failed run and the good one together add a single name, backup.bin, so no partial file
  // remains from either.
  EXPECT_EQ(files(), (std::vector<std::string>{"backup.bin", "bad.bin", "firmware.bin", "new.bin", "scenario.txt"}));
}

TEST_F(ConsoleOutcome, DumpIntoAFolderThatDoesNotExistFailsAndMakesNone) {
  const ConsoleRun result = run(kModule, {"r", "missing/backup.bin"});
  EXPECT_EQ(result.exit_code, 3);
  EXPECT_NE(result.out.find("Dumping flash to missing/backup.bin...\n"), std::string::npos) << result.out;
  // What follows the colon is left unchecked. The message goes to standard output, while standard
  // error stays empty.
  EXPECT_NE(result.out.find("\nCannot save file: "), std::string::npos) << result.out;
  EXPECT_EQ(result.err, "");
  EXPECT_FALSE(fs::exists(work_ / "missing"));
  EXPECT_EQ(files(), (std::vector<std::string>{"bad.bin", "firmware.bin", "new.bin", "scenario.txt"}));
}

}  // namespace
