// The options of w taken together over several modules: --all with --backup FOLDER and --if-different, --all with
// --report, and the command lines a run over several modules refuses or keeps from writing.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "console_harness.h"
#include "console_suite.h"
#include "sample_image.h"
#include "z512/testing/request_log.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// The log's lines of one module ("universal 3").
std::string lines_of(const std::string& log, const std::string& module) {
  std::string mine;
  for (const std::string& line : log_lines(log)) {
    if (line.rfind(module + " ", 0) == 0) mine += line + "\n";
  }
  return mine;
}

bool writes(const std::string& log) {
  return contains(log, " write_flash ") || contains(log, " write_info ");
}

// What one module's lines say, in order, without its name.
std::string said_by(const std::string& out, const std::string& name) {
  std::istringstream lines(out);
  std::string said;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind(name + ": ", 0) == 0) said += line.substr(name.size() + 2) + "\n";
  }
  return said;
}

// The report's records by module; every line must parse on its own.
std::map<std::string, json> records_by_module(const fs::path& report, std::size_t* count) {
  std::ifstream in(report, std::ios::binary);
  std::map<std::string, json> records;
  *count = 0;
  for (std::string line; std::getline(in, line);) {
    ++*count;
    const json record = json::parse(line, nullptr, false);
    EXPECT_FALSE(record.is_discarded()) << line;
    if (record.is_discarded()) continue;
    EXPECT_EQ(record["type"], "report") << line;
    const json& module = record["module"];
    EXPECT_TRUE(module.is_string()) << line;
    if (!module.is_string()) continue;
    EXPECT_TRUE(records.emplace(module.get<std::string>(), record).second) << "a second record: " << line;
  }
  return records;
}

class Combinations : public FirmwareSuite {
 protected:
  Combinations() : FirmwareSuite("z512-console-combinations") {}
  void SetUp() override {
    FirmwareSuite::SetUp();
    other_ = make_sample_image(16384, "0104", "20080101", 5);
    write_file(work_ / "other.bin", other_);
  }
  // A module holding firmware.bin, programmed with the given mode.
  std::string holding_firmware(const std::string& driver, int slot, uint32_t mode) const {
    return module_block(driver, slot,
                        "flash = firmware.bin\ndescriptor = 0x0105 0x20090616 20000 0x" + hex8(crc_of(firmware_)) +
                            " " + std::to_string(mode) + "\n");
  }

  std::vector<unsigned char> other_;
};

// ---------------------------------------------------------------------------------------------------------------
// w --all --backup FOLDER --if-different

// Three modules: one holding the file's firmware and mode, one other firmware, one empty. The up-to-date one is
// left alone and counts as skipped; the other is backed up into the folder under its own dump name and then
// updated; the empty one has nothing to back up and is updated.
TEST_F(Combinations, AllWithBackupFolderAndIfDifferentBacksUpAndSkipsEachModuleOnItsOwn) {
  fs::create_directories(work_ / "backups");
  const std::string three = holding_firmware("universal", 3, 1) + module_block("legacy", 1, "flash = other.bin\n") +
                            module_block("universal", 6);
  const ConsoleRun result = run(three, {"w", "firmware.bin", "1", "--all", "--backup", "backups", "--if-different"});
  EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
  EXPECT_EQ(result.err, "");
  const std::string& out = result.out;

  EXPECT_TRUE(ends_with(said_by(out, "vexousbu:3"), "Firmware already up to date.\nskipped.\n")) << out;
  EXPECT_FALSE(writes(lines_of(result.requests_log(), "universal 3"))) << result.requests_log();

  EXPECT_TRUE(contains(said_by(out, "vexousb:1"), "Z512_104_20080101_vexousb-1.bin")) << out;
  EXPECT_TRUE(ends_with(said_by(out, "vexousb:1"), "Firmware successfully updated.\npassed.\n")) << out;
  EXPECT_TRUE(contains(said_by(out, "vexousbu:6"), "Nothing to back up: the module holds no valid firmware.\n")) << out;
  EXPECT_TRUE(ends_with(said_by(out, "vexousbu:6"), "Firmware successfully updated.\npassed.\n")) << out;
  EXPECT_TRUE(ends_with(out, "Devices done: 3, passed: 2, failed: 0, skipped: 1.\n")) << out;
  for (std::istringstream lines(out); !lines.eof();) {
    std::string line;
    std::getline(lines, line);
    if (line.empty() || line.rfind("**", 0) == 0 || line.rfind("Devices done: ", 0) == 0) continue;
    EXPECT_TRUE(line.rfind("vexousbu:3: ", 0) == 0 || line.rfind("vexousb:1: ", 0) == 0 ||
                line.rfind("vexousbu:6: ", 0) == 0)
        << line;
  }

  // Each backup under its dump name with the module's name, holding that module's earlier flash; nothing else.
  const std::map<std::string, std::vector<unsigned char>> earlier = {{"Z512_105_20090616_vexousbu-3.bin", firmware_},
                                                                     {"Z512_104_20080101_vexousb-1.bin", other_}};
  EXPECT_TRUE(fs::exists(work_ / "backups" / "Z512_104_20080101_vexousb-1.bin"));
  for (const auto& entry : fs::directory_iterator(work_ / "backups")) {
    const std::string name = entry.path().filename().string();
    const auto known = earlier.find(name);
    ASSERT_NE(known, earlier.end()) << name;
    EXPECT_TRUE(read_binary_file(entry.path()) == known->second) << name;
  }
  EXPECT_FALSE(fs::exists(work_ / "backups.bin"));
  EXPECT_FALSE(fs::exists(work_ / "Z512_104_20080101.bin"));

  EXPECT_EQ(result.module_info("universal-3").substr(0, 34), "version=0x00000105 date=0x20090616");
  for (const char* module : {"legacy-1", "universal-6"}) {
    EXPECT_EQ(result.module_info(module).substr(0, 34), "version=0x00000105 date=0x20090616") << module;
    EXPECT_TRUE(contains(result.module_info(module), "mode=0x00000001")) << result.module_info(module);
  }
}

// Several --module are several modules as well: each backup goes into the folder under its own name.
TEST_F(Combinations, SeveralNamedModulesBackUpIntoTheFolder) {
  fs::create_directories(work_ / "backups");
  const std::string two = holding_firmware("universal", 3, 0) + holding_firmware("legacy", 1, 0);
  const ConsoleRun result =
      run(two, {"w", "new.bin", "1", "--module", "vexousbu:3", "--module", "vexousb:1", "--backup", "backups"});
  EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
  for (const char* name : {"Z512_105_20090616_vexousbu-3.bin", "Z512_105_20090616_vexousb-1.bin"}) {
    EXPECT_TRUE(read_binary_file(work_ / "backups" / name) == firmware_) << name;
  }
  EXPECT_TRUE(ends_with(result.out, "Devices done: 2, passed: 2, failed: 0.\n")) << result.out;
}

// A backup folder that is not there fails every module's backup: none is written, each fails on its own, and
// each record says the update was not started.
TEST_F(Combinations, AllWithAMissingBackupFolderWritesNoModule) {
  const std::string two = holding_firmware("universal", 3, 0) + module_block("legacy", 1, "flash = other.bin\n");
  const ConsoleRun result = run(two, {"w", "new.bin", "1", "--all", "--backup", "missing", "--report", "report.jsonl"});
  EXPECT_EQ(result.exit_code, 3) << result.out << result.err;
  EXPECT_FALSE(writes(result.requests_log())) << result.requests_log();
  EXPECT_FALSE(fs::exists(work_ / "missing"));
  for (const char* name : {"vexousbu:3", "vexousb:1"}) {
    EXPECT_TRUE(
        ends_with(said_by(result.out, name), "Update not started: the backup failed, nothing was written.\nfailed.\n"))
        << result.out;
  }
  EXPECT_TRUE(ends_with(result.out, "Devices done: 2, passed: 0, failed: 2.\n")) << result.out;
  std::size_t count = 0;
  const std::map<std::string, json> records = records_by_module(work_ / "report.jsonl", &count);
  EXPECT_EQ(count, 2u);
  for (const auto& [module, record] : records) {
    EXPECT_EQ(record["outcome"], "failed") << record;
    EXPECT_EQ(record["message"], "Update not started: the backup failed, nothing was written.") << record;
    EXPECT_EQ(record["before"], record["after"]) << record;
    EXPECT_TRUE(ends_with(record["file"].get<std::string>(), "new.bin")) << record;
  }
}

// ---------------------------------------------------------------------------------------------------------------
// --all --report

// Two modules, the second one's flash failing: one whole line per module, each with its own module and outcome.
TEST_F(Combinations, AllWithReportWritesOneRecordPerModule) {
  const std::string two =
      holding_firmware("universal", 3, 0) + holding_firmware("legacy", 1, 0) + "fault = fail write_flash 2\n";
  const ConsoleRun result = run(two, {"w", "new.bin", "1", "--all", "--report", "report.jsonl"});
  EXPECT_EQ(result.exit_code, 3) << result.out << result.err;
  std::size_t count = 0;
  std::map<std::string, json> records = records_by_module(work_ / "report.jsonl", &count);
  EXPECT_EQ(count, 2u);
  ASSERT_EQ(records.count("vexousbu:3"), 1u);
  ASSERT_EQ(records.count("vexousb:1"), 1u);
  const json& passed = records["vexousbu:3"];
  const json& failed = records["vexousb:1"];
  EXPECT_EQ(passed["command"], "w");
  EXPECT_EQ(passed["outcome"], "passed") << passed;
  EXPECT_EQ(passed["after"]["version"], "1.06") << passed;
  EXPECT_EQ(passed["mode"], 1) << passed;
  EXPECT_FALSE(passed.contains("error")) << passed;
  EXPECT_EQ(failed["outcome"], "failed") << failed;
  EXPECT_TRUE(failed.contains("error")) << failed;
  EXPECT_EQ(failed["before"]["version"], "1.05") << failed;
  EXPECT_EQ(failed["mode"], 1) << failed;
  EXPECT_EQ(passed["before"], failed["before"]);
  EXPECT_EQ(failed["after"]["version"], "1.05") << failed;  // the descriptor is written last
  EXPECT_EQ(result.module_info("legacy-1").substr(0, 18), "version=0x00000105");
  EXPECT_TRUE(contains(said_by(result.out, "vexousb:1"), failed["message"].get<std::string>())) << result.out << failed;

  // A dump of both appends a record for each, naming its own file.
  const ConsoleRun dump = run(holding_firmware("universal", 3, 0) + holding_firmware("legacy", 1, 0),
                              {"r", "--all", "--report", "report.jsonl"});
  EXPECT_EQ(dump.exit_code, 0) << dump.out << dump.err;
  std::ifstream in(work_ / "report.jsonl", std::ios::binary);
  std::vector<json> dumps;
  for (std::string line; std::getline(in, line);) {
    const json record = json::parse(line, nullptr, false);
    ASSERT_FALSE(record.is_discarded()) << line;
    if (record["command"] == "r") dumps.push_back(record);
  }
  ASSERT_EQ(dumps.size(), 2u);
  for (const json& record : dumps) {
    EXPECT_EQ(record["outcome"], "passed") << record;
    const std::string module = record["module"];
    std::string expected = module;
    expected[expected.find(':')] = '-';
    EXPECT_TRUE(ends_with(record["file"].get<std::string>(), "Z512_105_20090616_" + expected + ".bin")) << record;
  }
  EXPECT_NE(dumps[0]["module"], dumps[1]["module"]);
}

// With the options that keep an update from writing, or back the module up first, each module still gets one
// record, the update's, with its own outcome: the backup's dump is no record of its own.
TEST_F(Combinations, AllWithReportRecordsEachModulesUpdateWithTheOtherOptions) {
  const struct {
    const char* label;
    std::vector<std::string> options;
    const char* up_to_date;  // the outcome and message of the module that holds firmware.bin in mode 1
    const char* up_to_date_message;
    const char* other;  // of the module with other firmware
    const char* other_message;
  } cases[] = {
      {"if-different",
       {"--if-different"},
       "skipped",
       "Firmware already up to date.",
       "passed",
       "Firmware successfully updated."},
      {"dry-run",
       {"--dry-run"},
       "skipped",
       "Would update firmware 1.05 (20090616) to 1.05 (20090616), mode 1.",
       "skipped",
       "Would update firmware 1.04 (20080101) to 1.05 (20090616), mode 1."},
      {"backup",
       {"--backup", "backups"},
       "passed",
       "Firmware successfully updated.",
       "passed",
       "Firmware successfully updated."},
      {"all three",
       {"--backup", "backups", "--if-different", "--dry-run"},
       "skipped",
       "Firmware already up to date.",
       "skipped",
       "Would update firmware 1.04 (20080101) to 1.05 (20090616), mode 1."},
  };
  const std::string two = holding_firmware("universal", 3, 1) + module_block("legacy", 1, "flash = other.bin\n");
  for (const auto& c : cases) {
    fs::remove(work_ / "report.jsonl");
    fs::remove_all(work_ / "backups");
    fs::create_directories(work_ / "backups");
    std::vector<std::string> args = {"w", "firmware.bin", "1", "--all", "--report", "report.jsonl"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const ConsoleRun result = run(two, args);
    EXPECT_EQ(result.exit_code, 0) << c.label << "\n" << result.out << result.err;
    std::size_t count = 0;
    std::map<std::string, json> records = records_by_module(work_ / "report.jsonl", &count);
    EXPECT_EQ(count, 2u) << c.label;
    ASSERT_EQ(records.count("vexousbu:3"), 1u) << c.label;
    ASSERT_EQ(records.count("vexousb:1"), 1u) << c.label;
    const json& up_to_date = records["vexousbu:3"];
    const json& other = records["vexousb:1"];
    EXPECT_EQ(up_to_date["outcome"], c.up_to_date) << c.label << " " << up_to_date;
    EXPECT_EQ(up_to_date["message"], c.up_to_date_message) << c.label << " " << up_to_date;
    EXPECT_EQ(other["outcome"], c.other) << c.label << " " << other;
    EXPECT_EQ(other["message"], c.other_message) << c.label << " " << other;
    for (const json* record : {&up_to_date, &other}) {
      EXPECT_EQ((*record)["command"], "w") << c.label;
      EXPECT_TRUE(ends_with((*record)["file"].get<std::string>(), "firmware.bin")) << c.label << " " << *record;
      EXPECT_EQ((*record)["file_sha256"], sha256sum_of(work_ / "firmware.bin")) << c.label;
      EXPECT_EQ((*record)["mode"], 1) << c.label;
    }
    EXPECT_EQ(other["before"]["version"], "1.04") << c.label;
    EXPECT_EQ(other["after"]["version"], std::string(c.other) == "passed" ? "1.05" : "1.04") << c.label;
  }
}

// ---------------------------------------------------------------------------------------------------------------
// What several modules refuse or keep from writing

// A file for r names one file: refused with several modules, and nothing sent.
TEST_F(Combinations, DumpAllToOneFileIsRefused) {
  const ConsoleRun result =
      run(holding_firmware("universal", 3, 0) + holding_firmware("legacy", 1, 0), {"r", "dump.bin", "--all"});
  EXPECT_EQ(result.exit_code, 2);
  EXPECT_EQ(result.requests_log(), "");
  EXPECT_FALSE(fs::exists(work_ / "dump.bin"));
}

// A dry run over every module: each says what would happen, none is written, and they pass.
TEST_F(Combinations, DryRunOverAllWritesNothing) {
  const std::string three = holding_firmware("universal", 3, 0) + module_block("legacy", 1, "flash = other.bin\n") +
                            module_block("universal", 6);
  const ConsoleRun result = run(three, {"w", "new.bin", "1", "--all", "--dry-run"});
  EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
  EXPECT_FALSE(writes(result.requests_log())) << result.requests_log();
  for (const char* module : {"universal 3", "legacy 1", "universal 6"}) {
    EXPECT_NE(lines_of(result.requests_log(), module), "") << module;
  }
  EXPECT_TRUE(contains(said_by(result.out, "vexousbu:3"),
                       "Would update firmware 1.05 (20090616) to 1.06 (20091201), mode 1.\n"))
      << result.out;
  EXPECT_TRUE(contains(said_by(result.out, "vexousb:1"), "Would update firmware 1.04 (20080101)")) << result.out;
  EXPECT_TRUE(ends_with(result.out, "Devices done: 3, passed: 3, failed: 0.\n")) << result.out;
  EXPECT_EQ(result.module_info("universal-3").substr(0, 34), "version=0x00000105 date=0x20090616");
}

}  // namespace
