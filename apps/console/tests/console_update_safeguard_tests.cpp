// An update that can be taken back or left out: w --backup dumps the module before anything is written (and w of
// that backup puts it back), --dry-run checks everything and writes nothing, --if-different leaves a module that
// holds the file's firmware and mode already.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <future>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "console_harness.h"
#include "console_suite.h"
#include "sample_image.h"
#include "z512/testing/process.h"
#include "z512/testing/request_log.h"
#include "z512/testing/wine.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kOldSize = 20000;  // 20 pages, the last one partly
constexpr uint32_t kNewSize = 24576;  // 24 whole pages
const std::string kModule = "[module]\ndriver = universal\nslot = 5\nflash = firmware.bin\n";
const std::string kEmptyModule = "[module]\ndriver = universal\nslot = 5\n";
const std::string kNotStarted = "Update not started: the backup failed, nothing was written.\n";

// Whether the request log shows anything that changes the module.
bool writes(const std::string& log) {
  return contains(log, " write_flash ") || contains(log, " write_info ");
}

class UpdateSafeguards : public ConsoleSuite {
 protected:
  UpdateSafeguards() : ConsoleSuite("z512-console-safeguards") {}
  void SetUp() override {
    ConsoleSuite::SetUp();
    firmware_ = make_sample_image(kOldSize, "0105", "20090616");
    new_ = make_sample_image(kNewSize, "0106", "20091201", 2);
    write_file(work_ / "firmware.bin", firmware_);
    write_file(work_ / "new.bin", new_);
  }
  // The module holding firmware.bin in the given mode, with more keys after.
  std::string module_in_mode(uint32_t mode, const std::string& more = "") const {
    return kModule + "descriptor = 0x0105 0x20090616 20000 0x" + hex8(crc_of(firmware_)) + " " + std::to_string(mode) +
           "\n" + more;
  }
  std::string firmware_info(uint32_t mode) const {
    return "version=0x00000105 date=0x20090616 size=20000 crc32=0x" + hex8(crc_of(firmware_)) + " mode=0x0000000" +
           std::to_string(mode) + "\n";
  }
  std::string new_info(uint32_t mode) const {
    return "version=0x00000106 date=0x20091201 size=24576 crc32=0x" + hex8(crc_of(new_)) + " mode=0x0000000" +
           std::to_string(mode) + "\n";
  }
  // The first size bytes of the module's flash after the run.
  static std::vector<unsigned char> flash_start(const ConsoleRun& result, std::size_t size) {
    std::vector<unsigned char> flash = result.module_flash("universal-5");
    flash.resize(std::min(flash.size(), size));
    return flash;
  }
  // How the console names a file in a folder on the platform it runs on.
  std::string in_folder(const std::string& folder, const std::string& name) const {
    return folder + (harness_->wine() ? "\\" : "/") + name;
  }

  std::vector<unsigned char> firmware_;
  std::vector<unsigned char> new_;
};

// ---------------------------------------------------------------------------------------------------------------
// w FILE MODE --backup BACKUP, and w BACKUP MODE to restore

// The backup holds the module's earlier image, taken before the first page is written; programming it back with
// the mode the module had leaves the module as it was, image and descriptor.
TEST_F(UpdateSafeguards, BackupHoldsTheEarlierFirmwareAndPutsItBack) {
  const ConsoleRun updated = run(module_in_mode(1), {"w", "new.bin", "0", "--backup", "backup.bin"});
  EXPECT_EQ(updated.err, "");
  EXPECT_EQ(updated.exit_code, 0);
  // The backup's lines first: the update's line only once the backup is saved.
  EXPECT_TRUE(contains(updated.out, "mode = 00000001.\nDumping flash to backup.bin...\n\r  0% ")) << updated.out;
  EXPECT_TRUE(
      contains(updated.out,
               "100% completed\nFirmware successfully dumped.\nProgramming flash from new.bin...\n\r  0% completed"))
      << updated.out;
  EXPECT_TRUE(ends_with(updated.out, "100% completed\nFirmware successfully updated.\n")) << updated.out;
  EXPECT_EQ(updated.requests_log(), connect_log() + read_blocks_log(kOldSize, 0, 20) + write_blocks_log(0, 24) +
                                        write_info_log() + read_info_log() + disconnect_log());
  EXPECT_EQ(read_binary_file(work_ / "backup.bin"), firmware_);
  EXPECT_EQ(updated.module_info("universal-5"), new_info(0));

  // The module as the update left it, then restored from the backup.
  write_file(work_ / "updated.bin", updated.module_flash("universal-5"));
  const ConsoleRun restored =
      run("[module]\ndriver = universal\nslot = 5\nflash = updated.bin\ndescriptor = 0x0106 "
          "0x20091201 24576 0x" +
              hex8(crc_of(new_)) + " 0\n",
          {"w", "backup.bin", "1"});
  EXPECT_EQ(restored.exit_code, 0) << restored.out;
  EXPECT_EQ(restored.module_info("universal-5"), firmware_info(1));
  EXPECT_EQ(flash_start(restored, kOldSize), firmware_);
}

// A backup that cannot be made is an update that fails with nothing written: a folder that is not there, a read
// that fails, a Ctrl+C... the module keeps what it held, and no line said that programming had begun.
struct FailedBackupCase {
  const char* label;
  std::string fault;
  std::string backup;
  std::string says;  // the backup's failure, before the line that no update was started
};
void PrintTo(const FailedBackupCase& c, std::ostream* os) {
  *os << c.label;
}

class FailedBackups : public UpdateSafeguards, public testing::WithParamInterface<FailedBackupCase> {};

TEST_P(FailedBackups, LeaveTheModuleUntouched) {
  const FailedBackupCase& c = GetParam();
  const ConsoleRun result = run(module_in_mode(0, c.fault), {"w", "new.bin", "1", "--backup", c.backup});
  EXPECT_EQ(result.exit_code, 3);
  EXPECT_EQ(result.err, "");
  EXPECT_TRUE(ends_with(result.out, c.says + kNotStarted)) << result.out;
  EXPECT_FALSE(contains(result.out, "Programming flash")) << result.out;
  EXPECT_FALSE(writes(result.requests_log())) << result.requests_log();
  EXPECT_TRUE(ends_with(result.requests_log(), disconnect_log())) << result.requests_log();
  EXPECT_EQ(result.module_info("universal-5"), firmware_info(0));
  EXPECT_EQ(flash_start(result, kOldSize), firmware_);
  EXPECT_FALSE(fs::exists(work_ / "missing"));
}

INSTANTIATE_TEST_SUITE_P(ConsoleProgram, FailedBackups,
                         testing::Values(FailedBackupCase{"folder_not_there", "", "missing/backup.bin",
                                                          "\nCannot save file: Cannot open file\n"},
                                         FailedBackupCase{"read_fails", "fault = fail read_flash 4\n", "backup.bin",
                                                          "\nError reading firmware: Device I/O error\n"}),
                         [](const auto& case_info) { return std::string(case_info.param.label); });

// A module without firmware has nothing to back up: a line says so, no file is made, and the update goes on.
TEST_F(UpdateSafeguards, EmptyModuleIsUpdatedWithoutABackup) {
  const ConsoleRun result = run(kEmptyModule, {"w", "new.bin", "1", "--backup", "backup.bin"});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_TRUE(contains(result.out,
                       "No valid firmware found.\nNothing to back up: the module holds no valid firmware.\n"
                       "Programming flash from new.bin...\n\r  0% completed"))
      << result.out;
  EXPECT_TRUE(ends_with(result.out, "Firmware successfully updated.\n")) << result.out;
  EXPECT_FALSE(fs::exists(work_ / "backup.bin"));
  EXPECT_EQ(result.module_info("universal-5"), new_info(1));
}

// ---------------------------------------------------------------------------------------------------------------
// w FILE MODE --dry-run

struct DryRunCase {
  const char* label;
  std::string scenario;
  std::vector<std::string> args;
  int exit_code;
  std::string out_end;
};
void PrintTo(const DryRunCase& c, std::ostream* os) {
  *os << c.label;
}

class DryRuns : public UpdateSafeguards, public testing::WithParamInterface<DryRunCase> {};

// Everything up to the first write: the session, the file loaded and checked; then the session is closed, and the
// module and the folder are as they were.
TEST_P(DryRuns, SayWhatWouldHappenAndWriteNothing) {
  const DryRunCase& c = GetParam();
  const ConsoleRun before = run(c.scenario, {"i"});
  const ConsoleRun result = run(c.scenario, c.args);
  EXPECT_EQ(result.exit_code, c.exit_code);
  EXPECT_EQ(result.err, "");
  EXPECT_TRUE(ends_with(result.out, c.out_end)) << result.out;
  EXPECT_EQ(result.requests_log(), connect_log() + disconnect_log());
  EXPECT_EQ(result.module_info("universal-5"), before.module_info("universal-5"));
  EXPECT_EQ(result.module_flash("universal-5"), before.module_flash("universal-5"));
  EXPECT_FALSE(fs::exists(work_ / "backup.bin"));
}

const std::string kChecking = "Checking the update from new.bin (dry run: nothing is written)...\n";

INSTANTIATE_TEST_SUITE_P(
    ConsoleProgram, DryRuns,
    testing::Values(
        DryRunCase{"good_file",
                   kModule,
                   {"w", "new.bin", "1", "--dry-run"},
                   0,
                   "Firmware found: version 1.05 (20090616), size 20000, crc32 = 90EA44BB, mode = 00000000.\n" +
                       kChecking + "Would update firmware 1.05 (20090616) to 1.06 (20091201), mode 1.\n"},
        DryRunCase{"with_backup",
                   kModule,
                   {"w", "new.bin", "0", "--dry-run", "--backup", "backup.bin"},
                   0,
                   kChecking + "Would back up firmware to backup.bin.\n"
                               "Would update firmware 1.05 (20090616) to 1.06 (20091201), mode 0.\n"},
        DryRunCase{"empty_module",
                   kEmptyModule,
                   {"w", "new.bin", "1", "--dry-run", "--backup", "backup.bin"},
                   0,
                   "No valid firmware found.\n" + kChecking +
                       "Nothing to back up: the module holds no valid firmware.\n"
                       "Would program firmware 1.06 (20091201), mode 1, into a module without firmware.\n"},
        DryRunCase{"file_refused",
                   kModule + "max_firmware_size = 20480\n",
                   {"w", "new.bin", "1", "--dry-run"},
                   3,
                   kChecking + "\nError loading firmware: File too large\n"}),
    [](const auto& case_info) { return std::string(case_info.param.label); });

// ---------------------------------------------------------------------------------------------------------------
// w FILE MODE --if-different

// The module holds firmware.bin in mode 0, or, where its flash is changed.bin, a copy of it with one byte
// changed under the same descriptor.
struct IfDifferentCase {
  const char* label;
  std::string flash;
  std::vector<std::string> args;
  uint32_t compared_pages;  // read back to compare: none unless the descriptors are equal, up to the difference
  bool written;
  std::string held;  // the descriptor afterwards: "firmware 0", "firmware 1", "new 0"
};
void PrintTo(const IfDifferentCase& c, std::ostream* os) {
  *os << c.label;
}

class IfDifferent : public UpdateSafeguards, public testing::WithParamInterface<IfDifferentCase> {};

TEST_P(IfDifferent, WritesOnlyWhatTheModuleDoesNotHoldAlready) {
  const IfDifferentCase& c = GetParam();
  std::vector<unsigned char> changed = firmware_;
  changed[0x3039] ^= 0x01;
  write_file(work_ / "changed.bin", changed);
  const std::string scenario = "[module]\ndriver = universal\nslot = 5\nflash = " + c.flash +
                               "\ndescriptor = 0x0105 0x20090616 20000 0x" + hex8(crc_of(firmware_)) + " 0\n";
  const ConsoleRun result = run(scenario, c.args);
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.err, "");
  const std::string compare = c.compared_pages != 0 ? read_blocks_log(kOldSize, 0, c.compared_pages) : "";
  const uint32_t pages = c.args[1] == "new.bin" ? 24 : 20;
  const std::string write = c.written ? write_blocks_log(0, pages) + write_info_log() + read_info_log() : "";
  EXPECT_EQ(result.requests_log(), connect_log() + compare + write + disconnect_log());
  // With --backup nothing says that programming begins before the backup, and a module left alone has no such line.
  const bool backup = std::find(c.args.begin(), c.args.end(), "--backup") != c.args.end();
  const std::string start = "Programming flash from " + c.args[1] + "...\n";
  EXPECT_EQ(contains(result.out, (backup ? "" : start) + "Comparing flash with the file...\n"), c.compared_pages != 0)
      << result.out;
  if (backup && !c.written) {
    EXPECT_FALSE(contains(result.out, start)) << result.out;
  }
  if (c.written) {
    EXPECT_TRUE(ends_with(result.out, "Firmware successfully updated.\n")) << result.out;
  } else {
    EXPECT_TRUE(ends_with(result.out, "100% completed\nFirmware already up to date.\n")) << result.out;
  }
  if (c.written && c.compared_pages != 0) {
    EXPECT_TRUE(contains(result.out, "\nFirmware differs from the file at address 00003039.\n\r  0% completed"))
        << result.out;
  }
  const std::string held = c.held == "firmware 0"   ? firmware_info(0)
                           : c.held == "firmware 1" ? firmware_info(1)
                                                    : new_info(0);
  EXPECT_EQ(result.module_info("universal-5"), held);
  if (c.held != "new 0") {
    EXPECT_EQ(flash_start(result, kOldSize), firmware_);
  }
  EXPECT_FALSE(fs::exists(work_ / "backup.bin"));
}

INSTANTIATE_TEST_SUITE_P(
    ConsoleProgram, IfDifferent,
    testing::Values(
        IfDifferentCase{"same_firmware_and_mode",
                        "firmware.bin",
                        {"w", "firmware.bin", "0", "--if-different"},
                        20,
                        false,
                        "firmware 0"},
        IfDifferentCase{"same_firmware_other_mode",
                        "firmware.bin",
                        {"w", "firmware.bin", "1", "--if-different"},
                        0,
                        true,
                        "firmware 1"},
        IfDifferentCase{"other_firmware", "firmware.bin", {"w", "new.bin", "0", "--if-different"}, 0, true, "new 0"},
        IfDifferentCase{
            "one_byte_differs", "changed.bin", {"w", "firmware.bin", "0", "--if-different"}, 13, true, "firmware 0"},
        // Nothing written, so nothing backed up and nothing verified.
        IfDifferentCase{"same_with_backup_and_verify",
                        "firmware.bin",
                        {"w", "firmware.bin", "0", "--if-different", "--backup", "backup.bin", "--verify"},
                        20,
                        false,
                        "firmware 0"}),
    [](const auto& case_info) { return std::string(case_info.param.label); });

// An image without a date of its own takes the file's, which a copy changes: as v, the comparison leaves the date
// out, and a module that holds the image and the mode is left alone.
TEST_F(UpdateSafeguards, IfDifferentLeavesTheDateOutForAnUndatedImage) {
  std::vector<unsigned char> undated = firmware_;
  std::fill(undated.begin() + 136, undated.begin() + 144, 'x');
  write_file(work_ / "undated.bin", undated);
  const ConsoleRun result =
      run("[module]\ndriver = universal\nslot = 5\nflash = undated.bin\ndescriptor = 0x0105 "
          "0x20010101 20000 0x" +
              hex8(crc_of(undated)) + " 1\n",
          {"w", "undated.bin", "1", "--if-different"});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_TRUE(ends_with(result.out, "100% completed\nFirmware already up to date.\n")) << result.out;
  EXPECT_FALSE(writes(result.requests_log())) << result.requests_log();
}

// ---------------------------------------------------------------------------------------------------------------
// Module after module: --backup names a folder

// Two modules in turn in the same slot with the same firmware, then an empty one: each backup keeps its own file
// in the folder, none takes another's place, and each module is updated after its backup.
TEST_F(UpdateSafeguards, RepeatBacksUpEveryModuleIntoTheFolder) {
  fs::create_directories(work_ / "backups");
  std::vector<unsigned char> second = firmware_;
  second[0x200] ^= 0xFF;  // the same version and date, other contents
  write_file(work_ / "second.bin", second);
  const auto scenario = [&](const std::string& name, const std::string& text) {
    std::ofstream(work_ / name, std::ios::trunc) << text;
    return work_ / name;
  };
  const std::vector<fs::path> modules = {
      scenario("a.txt", kModule),
      scenario("b.txt", "[module]\ndriver = universal\nslot = 5\nflash = second.bin\n"),
      scenario("c.txt", "[module]\ndriver = legacy\nslot = 3\n"),
  };
  scenario("empty.txt", "# no module\n");
  const std::string waiting = "Waiting for a device...\n";
  const std::string removing = "Waiting for the device to be removed...\n";
  std::vector<ConsoleStep> steps;
  for (const fs::path& module : modules) {
    steps.push_back({waiting, ConsoleStep::Act::attach, module});
    steps.push_back({removing, ConsoleStep::Act::remove, {}});
  }
  steps.push_back({waiting, ConsoleStep::Act::interrupt, {}});
  const ConsoleRun result =
      harness_->run_steps(work_ / "empty.txt", {"w", "new.bin", "1", "--backup", "backups", "--repeat"}, steps);
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.err, "");
  const std::string& out = result.out;
  EXPECT_TRUE(contains(out, "Dumping flash to " + in_folder("backups", "Z512_105_20090616_vexousbu-5.bin") + "...\n"))
      << out;
  EXPECT_TRUE(contains(out, "Dumping flash to " + in_folder("backups", "Z512_105_20090616_vexousbu-5_2.bin") + "...\n"))
      << out;
  EXPECT_TRUE(contains(out, "Nothing to back up: the module holds no valid firmware.\n")) << out;
  EXPECT_TRUE(contains(out, "Device 3: passed, firmware 1.06 (20091201)")) << out;
  EXPECT_TRUE(ends_with(out, "Devices done: 3, passed: 3, failed: 0.\n")) << out;
  EXPECT_EQ(read_binary_file(work_ / "backups" / "Z512_105_20090616_vexousbu-5.bin"), firmware_);
  EXPECT_EQ(read_binary_file(work_ / "backups" / "Z512_105_20090616_vexousbu-5_2.bin"), second);
  EXPECT_EQ(std::distance(fs::directory_iterator(work_ / "backups"), fs::directory_iterator()), 2);
}

// ---------------------------------------------------------------------------------------------------------------
// A backup folder shared by stations: no backup replaces anything

const std::string kDumpName = "Z512_105_20090616_vexousbu-5";

// The file named by each "Dumping flash to NAME..." line, in order.
std::vector<std::string> dumped_to(const std::string& out) {
  std::vector<std::string> names;
  const std::string lead = "Dumping flash to ";
  for (std::size_t at = out.find(lead); at != std::string::npos; at = out.find(lead, at + 1)) {
    const std::size_t start = at + lead.size();
    names.push_back(out.substr(start, out.find("...\n", start) - start));
  }
  return names;
}

// The names taken before the run, one by another station's backup and the next by a folder: the backup takes the
// first free number, which its line and a dry run's name, and leaves both as they were.
TEST_F(UpdateSafeguards, FolderBackupPassesOverNamesTakenByAFileAndAFolder) {
  fs::create_directories(work_ / "share" / (kDumpName + "_2.bin"));
  write_file(work_ / "share" / (kDumpName + ".bin"), new_);
  const std::string third = in_folder("share", kDumpName + "_3.bin");
  const ConsoleRun dry = run(kModule, {"w", "new.bin", "1", "--all", "--backup", "share", "--dry-run"});
  EXPECT_TRUE(contains(dry.out, "Would back up firmware to " + third + ".\n")) << dry.out;

  const ConsoleRun result = run(kModule, {"w", "new.bin", "1", "--all", "--backup", "share"});
  EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
  EXPECT_EQ(dumped_to(result.out), std::vector<std::string>{third}) << result.out;
  EXPECT_EQ(read_binary_file(work_ / "share" / (kDumpName + "_3.bin")), firmware_);
  EXPECT_EQ(read_binary_file(work_ / "share" / (kDumpName + ".bin")), new_);
  EXPECT_TRUE(fs::is_directory(work_ / "share" / (kDumpName + "_2.bin")));
  EXPECT_EQ(std::distance(fs::directory_iterator(work_ / "share"), fs::directory_iterator()), 3);
  EXPECT_EQ(result.module_info("universal-5"), new_info(1));
}

// A backup into a folder that fails after its name was taken (the read fails) leaves no file behind: the empty
// file that held the name goes again, and the module is not written.
TEST_F(UpdateSafeguards, FolderBackupThatFailsLeavesNoFileOfItsOwn) {
  fs::create_directories(work_ / "share");
  write_file(work_ / "share" / (kDumpName + ".bin"), new_);
  const ConsoleRun result =
      run(module_in_mode(0, "fault = fail read_flash 4\n"), {"w", "new.bin", "1", "--all", "--backup", "share"});
  EXPECT_EQ(result.exit_code, 3) << result.out << result.err;
  EXPECT_EQ(dumped_to(result.out), std::vector<std::string>{in_folder("share", kDumpName + "_2.bin")}) << result.out;
  EXPECT_TRUE(contains(result.out, kNotStarted)) << result.out;
  EXPECT_FALSE(writes(result.requests_log())) << result.requests_log();
  EXPECT_EQ(std::distance(fs::directory_iterator(work_ / "share"), fs::directory_iterator()), 1);
  EXPECT_EQ(read_binary_file(work_ / "share" / (kDumpName + ".bin")), new_);
}

// Two stations at once, each with its module vexousbu:5 holding 1.05 of 16 June 2009 (the images one byte apart),
// back up into one shared folder: whichever comes second finds the name taken, by the other's backup in the making,
// and takes the next number; each line names the file that holds its own module's image. The other station is the
// Linux program with a module of its own (beside the Windows program under Wine, two computers); every request
// takes 100 ms, so that the two backups overlap.
TEST_F(UpdateSafeguards, TwoStationsAtOnceKeepBothBackupsInOneFolder) {
  fs::create_directories(work_ / "share");
  fs::create_directories(work_ / "state-other");
  std::vector<unsigned char> other_image = firmware_;
  other_image[0x200] ^= 0x01;
  write_file(work_ / "other.bin", other_image);
  std::ofstream(work_ / "other-station.txt")
      << "[module]\ndriver = universal\nslot = 5\nflash = other.bin\nlatency = 100\n";
  const std::vector<std::string> args = {"w", "new.bin", "1", "--all", "--backup", "share"};
  ProcessRequest other;
  other.argv = {Z512FWTOOL_PATH};
  other.argv.insert(other.argv.end(), args.begin(), args.end());
  other.cwd = work_.string();
  other.env = {{"Z512_EMULATOR", (work_ / "other-station.txt").string()},
               {"Z512_EMULATOR_OUT", (work_ / "state-other").string()}};
  std::future<ProcessResult> other_station = std::async(std::launch::async, run_process, other);
  const ConsoleRun result = run(kModule + "latency = 100\n", args);
  const ProcessResult other_result = other_station.get();

  EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
  EXPECT_EQ(other_result.exit_code, 0) << describe_run(other_result);
  const std::vector<std::string> mine = dumped_to(result.out);
  const std::vector<std::string> theirs = dumped_to(other_result.out);
  ASSERT_EQ(mine.size(), 1u) << result.out;
  ASSERT_EQ(theirs.size(), 1u) << other_result.out;
  const auto file_of = [&](const std::string& shown) {
    return work_ / "share" / shown.substr(shown.find_last_of("/\\") + 1);
  };
  EXPECT_NE(file_of(mine[0]), file_of(theirs[0]));
  EXPECT_EQ(read_binary_file(file_of(mine[0])), firmware_) << mine[0];
  EXPECT_EQ(read_binary_file(file_of(theirs[0])), other_image) << theirs[0];
  EXPECT_EQ(std::distance(fs::directory_iterator(work_ / "share"), fs::directory_iterator()), 2);
}

// ---------------------------------------------------------------------------------------------------------------
// A backup that would replace the firmware file being programmed

// The short (8.3) name that Wine gives a file in folder, as "dir /x" shows it ("FIRM~CTH.BIN"); empty when none.
std::string wine_short_name(const fs::path& folder, const std::string& name) {
  ProcessRequest request;
  request.argv = {kWine, "cmd", "/c", "dir", "/x", name};
  request.cwd = folder.string();
  const ProcessResult listed = run_wine_process(request);
  std::istringstream lines(unix_line_ends(listed.out));
  for (std::string line; std::getline(lines, line);) {
    if (line.size() <= name.size() || line.compare(line.size() - name.size(), name.size(), name) != 0) continue;
    std::istringstream words(line.substr(0, line.size() - name.size()));
    std::string word;
    std::string last;
    while (words >> word) last = word;
    return last;
  }
  return "";
}

// The backup named as the firmware file, however the name is spelt, would put the module's old firmware in the
// file's place: the run is refused before any module is touched, as a report that cannot be opened is, and the file
// stays as it was. Another file with the same bytes is no such name.
TEST_F(UpdateSafeguards, ABackupThatIsTheFirmwareFileIsRefusedBeforeAnyModuleAccess) {
  fs::create_directories(work_ / "sub");
  fs::create_hard_link(work_ / "new.bin", work_ / "sub" / "linked.bin");
  write_file(work_ / "firmware-update.bin", new_);
  // The firmware file, then the backup's name for it.
  std::vector<std::pair<std::string, std::string>> spellings = {
      {"new.bin", "new.bin"}, {"new.bin", "sub/../new.bin"}, {"new.bin", "sub/linked.bin"}};
  if (harness_->wine()) {
    spellings.insert(spellings.end(), {{"new.bin", "NEW.BIN"},
                                       {"new.bin", ".\\new.bin"},
                                       {"new.bin", "sub\\..\\New.Bin"},
                                       {"new.bin", wine_path(work_ / "new.bin")},
                                       {"firmware-update.bin", wine_short_name(work_, "firmware-update.bin")}});
  } else {
    spellings.insert(spellings.end(), {{"new.bin", "./new.bin"}, {"new.bin", (work_ / "new.bin").string()}});
  }
  for (const auto& [firmware, backup] : spellings) {
    const ConsoleRun result = run(kModule, {"w", firmware, "1", "--backup", backup});
    EXPECT_EQ(result.exit_code, 1) << backup;
    EXPECT_EQ(result.err, "Cannot back up to " + backup + ": it is the firmware file being programmed, " + firmware +
                              ".\n\nProgram aborted.\n")
        << backup;
    EXPECT_EQ(result.requests_log(), "") << backup;
    EXPECT_EQ(read_binary_file(work_ / firmware), new_) << backup;
  }
  const ConsoleRun json_run = run(kModule, {"w", "new.bin", "1", "--backup", "sub/linked.bin", "--json"});
  EXPECT_EQ(json_run.exit_code, 1);
  std::vector<nlohmann::json> records;
  for (std::istringstream lines(json_run.out); !lines.eof();) {
    std::string line;
    std::getline(lines, line);
    if (!line.empty()) records.push_back(nlohmann::json::parse(line));
  }
  ASSERT_EQ(records.size(), 3u) << json_run.out;
  EXPECT_EQ(records[1], nlohmann::json({{"type", "error"},
                                        {"message",
                                         "Cannot back up to sub/linked.bin: it is the firmware file being "
                                         "programmed, new.bin."}}));
  EXPECT_EQ(records[2], nlohmann::json({{"type", "end"}, {"exit_code", 1}}));
  EXPECT_EQ(json_run.requests_log(), "");

  write_file(work_ / "copy.bin", new_);
  const ConsoleRun copied = run(kModule, {"w", "new.bin", "1", "--backup", "copy.bin"});
  EXPECT_EQ(copied.exit_code, 0) << copied.out << copied.err;
  EXPECT_EQ(read_binary_file(work_ / "copy.bin"), firmware_);
  EXPECT_EQ(read_binary_file(work_ / "new.bin"), new_);
}

}  // namespace
