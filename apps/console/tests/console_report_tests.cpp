// --report FILE: one JSON line per module that r, w or v worked on, read back with jq as a user's script reads it,
// and its fields compared with what the module holds afterwards, with the request log and with the files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <ctime>
#include <iomanip>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "console_harness.h"
#include "console_suite.h"
#include "sample_image.h"
#include "z512/testing/report_lines.h"
#include "z512/testing/request_log.h"
#include "z512/testing/wine.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// One module in slot 5, which the records name vexousbu:5 and the harness's saved state names
// universal-5. Tests add keys such as "fault = ..." straight after this text, so it must end with
// a newline and leave the module block open.
const std::string kModule = "[module]\ndriver = universal\nslot = 5\nflash = firmware.bin\n";

// Reads in binary mode, so the bytes come back unchanged and offsets into the text match the
// file's. A file that does not open gives an empty string.
std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Reads the time as UTC through timegm. mktime would apply the machine's time zone and shift the
// result away from the clock readings it is compared with. Text that does not fit the format, the
// final Z included, fails the test but does not stop it.
std::time_t utc_seconds(const std::string& iso) {
  std::tm utc = {};
  std::istringstream in(iso);
  in >> std::get_time(&utc, "%Y-%m-%dT%H:%M:%SZ");
  EXPECT_FALSE(in.fail()) << iso;
  return timegm(&utc);
}

class Report : public FirmwareSuite {
 protected:
  Report() : FirmwareSuite("z512-console-report") {}
  // The path as the program sees it: Linux's, or Windows' Z: drive under Wine.
  std::string program_path(const fs::path& path) const {
    // The record holds the path as the program saw it, so under Wine the expected path has to be
    // translated before it is compared.
    return harness_->wine() ? wine_path(path) : path.string();
  }
  // Runs the program and reads the report's lines back, with the fields every record has checked in the lines
  // this run added.
  std::vector<json> run_reported(const std::string& scenario, const std::vector<std::string>& args,
                                 ConsoleRun* result, const std::string& report = "report.jsonl") {
    // Counts the lines already there, because an earlier run's record would fail the time check
    // against this run's clock.
    const std::size_t earlier = fs::exists(work_ / report) ? jq_lines(work_ / report).size() : 0;
    // The two clock readings bracket the run. The record's time has whole seconds as they do, so
    // both comparisons allow equality.
    const std::time_t before = std::time(nullptr);
    *result = run(scenario, args);
    const std::time_t after = std::time(nullptr);
    // Reads the whole report, earlier lines included, so a test of two runs on one report gets
    // both records from the second call.
    std::vector<json> lines = jq_lines(work_ / report);
    for (std::size_t i = earlier; i < lines.size(); ++i) {
      const json& line = lines[i];
      // A line that did not parse has no fields to look up, so the caller has to check for it.
      if (line == kUnparsed) continue;
      EXPECT_EQ(line["type"], "report");
      EXPECT_EQ(line["schema"], 1);
      EXPECT_EQ(line["program"], "z512fwtool 1.00");
      EXPECT_GE(utc_seconds(line["time"]), before);
      EXPECT_LE(utc_seconds(line["time"]), after);
      EXPECT_GE(line["duration_ms"].get<int64_t>(), 0);
      // Whole seconds hide up to one second of the run. One that lasts 900 ms within a single
      // second has after - before = 0, and the added 1 raises the limit to 1000 ms.
      EXPECT_LE(line["duration_ms"].get<int64_t>(), 1000 * (after - before + 1));
      EXPECT_FALSE(line["computer"].get<std::string>().empty());
      EXPECT_EQ(line["bootrom"], "1.00");
    }
    return lines;
  }
  // The record's form of firmware.bin with mode 0, the state the module of kModule starts in. The
  // checksum is computed from the image, while version, date and size repeat the values
  // FirmwareSuite::SetUp builds it with, so both places must change together.
  json old_fw() const {
    return {{"version", "1.05"}, {"date", "2009-06-16"}, {"size", 20000}, {"crc32", hex8(crc_of(firmware_))},
            {"mode", 0}};
  }
};

// ---------------------------------------------------------------------------------------------------------------
// w

TEST_F(Report, VerifiedUpdateRecordsWhatTheModuleHoldsAfterwardsAndSendsNothingMore) {
  ConsoleRun result;
  const std::vector<json> lines =
      run_reported(kModule, {"w", "new.bin", "1", "--verify", "--report", "report.jsonl"}, &result);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.exit_code, 0);
  ASSERT_EQ(lines.size(), 1u);
  const json& line = lines[0];
  EXPECT_EQ(line["command"], "w");
  EXPECT_EQ(line["module"], "vexousbu:5");
  EXPECT_EQ(line["device"], "Z512");
  EXPECT_EQ(line["before"], old_fw());
  // Compares the record with the module's own state after the run. The next two checks pin version
  // and mode, so a record and a module that both still held the old firmware would not pass.
  EXPECT_EQ(line["after"], firmware_of_info(result.module_info("universal-5")));
  EXPECT_EQ(line["after"]["version"], "1.06");
  EXPECT_EQ(line["after"]["mode"], 1);
  EXPECT_EQ(line["file"], program_path(work_ / "new.bin"));
  EXPECT_EQ(line["file_sha256"], sha256sum_of(work_ / "new.bin"));
  EXPECT_EQ(line["mode"], 1);
  EXPECT_EQ(line["verified"], true);
  EXPECT_EQ(line["outcome"], "passed");
  EXPECT_EQ(line["message"], "Firmware successfully updated.");
  // The record's message is also the last line on the console, so a script and a user read the
  // same result.
  EXPECT_TRUE(ends_with(result.out, "\nFirmware successfully updated.\n")) << result.out;
  EXPECT_FALSE(line.contains("error"));
  // The record comes from what the update learnt: not one request more than without --report.
  EXPECT_EQ(result.requests_log(), connect_log() + write_blocks_log(0, 24) + write_info_log() + read_info_log() +
                                       read_blocks_log(24576, 0, 24) + disconnect_log());
}

// A failed update may have changed the flash: the record asks the module what it holds now, once.
TEST_F(Report, FailedUpdateRecordsTheErrorAndWhatTheModuleHoldsNow) {
  // fault is scenario text added after kModule, code is the number expected in the record's error,
  // and log holds the requests between connecting and the record's own query.
  const struct {
    const char* what;
    std::string fault;
    std::string message;
    int code;
    std::string log;
  } cases[] = {
      {"page", "fault = fail write_flash 3\n", "Firmware update failed: Device I/O error", 4,
       write_blocks_log(0, 2) + write_blocks_log(2, 3, "fail")},
      {"descriptor read back wrong", "readback = size=0\n", "Firmware update failed: Verification error", 12,
       write_blocks_log(0, 24) + write_info_log() + read_info_log()},
  };
  for (const auto& c : cases) {
    // run_reported returns old lines too, so without this the second case would find two records.
    fs::remove(work_ / "report.jsonl");
    ConsoleRun result;
    const std::vector<json> lines = run_reported(kModule + c.fault, {"w", "new.bin", "0", "--report", "report.jsonl"},
                                                 &result);
    // The exit code only says that a command failed. The device's own error, 4 or 12 here, is
    // found in the record.
    EXPECT_EQ(result.exit_code, 3) << c.what;
    ASSERT_EQ(lines.size(), 1u) << c.what;
    const json& line = lines[0];
    EXPECT_EQ(line["outcome"], "failed") << c.what;
    EXPECT_EQ(line["message"], c.message) << c.what;
    EXPECT_TRUE(contains(result.out, "\n" + c.message + "\n")) << result.out;
    // The error text is the part of the message after the first ": ", so "Firmware update failed:
    // Device I/O error" gives "Device I/O error".
    EXPECT_EQ(line["error"], json({{"code", c.code}, {"text", c.message.substr(c.message.find(": ") + 2)}}))
        << c.what;
    EXPECT_EQ(line["before"], old_fw()) << c.what;
    EXPECT_EQ(line["after"], firmware_of_info(result.module_info("universal-5"))) << c.what;
    // Null and not false: --verify was not given, so no comparison of the flash took place that
    // could have a result.
    EXPECT_TRUE(line["verified"].is_null()) << c.what;
    EXPECT_EQ(line["mode"], 0) << c.what;
    // The read_info_log added here is the record's query. In the descriptor case c.log already
    // ends with one, the update's own check, so the log shows two in a row.
    EXPECT_EQ(result.requests_log(), connect_log() + c.log + read_info_log() + disconnect_log()) << c.what;
  }
}

// A file that cannot be loaded changes nothing: after is before, and the file has no digest.
TEST_F(Report, UpdateFromAMissingFileRecordsTheFileError) {
  ConsoleRun result;
  const std::vector<json> lines = run_reported(kModule, {"w", "missing.bin", "1", "--report", "report.jsonl"}, &result);
  EXPECT_EQ(result.exit_code, 3);
  ASSERT_EQ(lines.size(), 1u);
  // This 3 is the error's number that goes with "Cannot open file". The exit code above is also 3,
  // but that is the number for a failed command.
  EXPECT_EQ(lines[0]["error"], json({{"code", 3}, {"text", "Cannot open file"}}));
  EXPECT_EQ(lines[0]["after"], lines[0]["before"]);
  EXPECT_EQ(lines[0]["file"], program_path(work_ / "missing.bin"));
  EXPECT_TRUE(lines[0]["file_sha256"].is_null());
  // Nothing but connecting and disconnecting: no page was written, and filling in after cost no
  // further query.
  EXPECT_EQ(result.requests_log(), connect_log() + disconnect_log());
}

// An update that writes nothing (the module holds the file already, or a dry run) is recorded as skipped.
TEST_F(Report, UpdatesThatWriteNothingAreSkipped) {
  // verified is JSON so that it can hold null. It is true for --if-different, where the module was
  // found to hold the file, and null for the dry run.
  const struct {
    std::vector<std::string> args;
    std::string message;
    json verified;
  } cases[] = {
      {{"w", "firmware.bin", "0", "--if-different"}, "Firmware already up to date.", true},
      {{"w", "new.bin", "1", "--dry-run"}, "Would update firmware 1.05 (20090616) to 1.06 (20091201), mode 1.", nullptr},
  };
  for (const auto& c : cases) {
    // Each case starts without a report, so the single line counted below is its own.
    fs::remove(work_ / "report.jsonl");
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--report", "report.jsonl"});
    ConsoleRun result;
    const std::vector<json> lines = run_reported(kModule, args, &result);
    EXPECT_EQ(result.exit_code, 0) << c.message;
    ASSERT_EQ(lines.size(), 1u) << c.message;
    EXPECT_EQ(lines[0]["outcome"], "skipped");
    EXPECT_EQ(lines[0]["message"], c.message);
    EXPECT_TRUE(contains(result.out, c.message + "\n")) << result.out;
    EXPECT_EQ(lines[0]["verified"], c.verified) << c.message;
    EXPECT_EQ(lines[0]["after"], old_fw()) << c.message;
    // Asks the module's saved state as well, since a record that says old firmware does not show
    // that the flash was left alone.
    EXPECT_EQ(firmware_of_info(result.module_info("universal-5")), old_fw()) << c.message;
  }
}

// ---------------------------------------------------------------------------------------------------------------
// r and v

TEST_F(Report, DumpRecordsTheSavedFileAndItsDigest) {
  ConsoleRun result;
  const std::vector<json> lines = run_reported(kModule, {"r", "--report", "report.jsonl"}, &result);
  EXPECT_EQ(result.exit_code, 0);
  ASSERT_EQ(lines.size(), 1u);
  const json& line = lines[0];
  // No file name was given, so the program builds one from the device name, version 1.05 and the
  // date.
  const fs::path dump = work_ / "Z512_105_20090616.bin";
  // Stops here if the dump is missing, because the digest below is taken from that file.
  ASSERT_TRUE(fs::exists(dump));
  EXPECT_EQ(line["command"], "r");
  EXPECT_EQ(line["file"], program_path(dump));
  EXPECT_EQ(line["file_sha256"], sha256sum_of(dump));
  EXPECT_EQ(line["before"], old_fw());
  EXPECT_EQ(line["after"], old_fw());
  // A dump has no mode to set, so the field is left out altogether, while verified is present and
  // null.
  EXPECT_FALSE(line.contains("mode"));
  EXPECT_TRUE(line["verified"].is_null());
  EXPECT_EQ(line["outcome"], "passed");
  EXPECT_EQ(line["message"], "Firmware successfully dumped.");
}

TEST_F(Report, ComparisonsRecordWhetherEveryPageMatched) {
  // The second module's flash is one byte off at 5000 under the descriptor of firmware.bin.
  std::vector<unsigned char> changed = firmware_;
  // XOR with 0xFF changes the byte whatever its value is, so the test does not depend on the
  // sample image's content.
  changed[5000] ^= 0xFF;
  write_file(work_ / "changed.bin", changed);
  // The descriptor keeps the checksum of the unchanged image, so version, date, size and checksum
  // still agree with firmware.bin and only the page content differs. hex8 gives bare digits, hence
  // the 0x before it.
  const std::string changed_module = "[module]\ndriver = universal\nslot = 5\nflash = changed.bin\n"
                                     "descriptor = 0x0105 0x20090616 20000 0x" + hex8(crc_of(firmware_)) + " 0\n";
  ConsoleRun result;
  // v on the chosen module; then the same file against the changed one, appended to the same report.
  run_reported(module_block("legacy", 3, "flash = firmware.bin\n"),
               {"v", "firmware.bin", "--module", "vexousb:3", "--report", "report.jsonl"}, &result);
  EXPECT_EQ(result.exit_code, 0);
  // The second run writes a new scenario over the first but adds to the same report, so lines
  // holds the records of both modules.
  const std::vector<json> lines =
      run_reported(changed_module, {"v", "firmware.bin", "--report", "report.jsonl"}, &result);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0]["module"], "vexousb:3");
  EXPECT_EQ(lines[0]["verified"], true);
  EXPECT_EQ(lines[0]["outcome"], "passed");
  EXPECT_EQ(lines[0]["message"], "Firmware matches the file.");
  EXPECT_EQ(lines[0]["file_sha256"], sha256sum_of(work_ / "firmware.bin"));
  EXPECT_EQ(lines[1]["module"], "vexousbu:5");
  EXPECT_EQ(lines[1]["verified"], false);
  EXPECT_EQ(lines[1]["outcome"], "failed");
  // 5000 is 0x1388. The message shows it as eight hexadecimal digits, while the address field
  // below holds the plain number.
  EXPECT_EQ(lines[1]["message"], "Firmware differs from the file at address 00001388.");
  EXPECT_EQ(lines[1]["address"], 5000);
  EXPECT_EQ(lines[1]["error"], json({{"code", 14}, {"text", "Flash content mismatch"}}));
  EXPECT_EQ(lines[1]["after"], lines[1]["before"]);
}

// ---------------------------------------------------------------------------------------------------------------
// Names, several modules, several programs, a cut-off line, a report that cannot be written

TEST_F(Report, NamesInRussianAndChineseComeOutAsTheyAre) {
  // The names are spelled as UTF-8 bytes, so they do not depend on the character set the compiler
  // assumes for the source. A \x escape takes in whatever hexadecimal digits follow it, so a
  // letter from a to f must not come straight after one.
  const std::string folder = "\xD0\xBE\xD1\x82\xD1\x87\xD1\x91\xD1\x82\xD1\x8B";           // отчёты
  const std::string dump = "\xD0\xB4\xD0\xB0\xD0\xBC\xD0\xBF \xE5\x9B\xBA\xE4\xBB\xB6.bin";  // дамп 固件.bin
  const std::string report = folder + "/\xE6\x8A\xA5\xE5\x91\x8A.jsonl";                     // 报告.jsonl
  fs::create_directory(work_ / folder);
  ConsoleRun result;
  // The report's name is passed twice, to the program in its arguments and to run_reported, which
  // would otherwise read report.jsonl.
  const std::vector<json> lines = run_reported(kModule, {"r", dump, "--report", report}, &result, report);
  EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0]["file"], program_path(work_ / dump));
  EXPECT_EQ(lines[0]["file_sha256"], sha256sum_of(work_ / dump));
}

TEST_F(Report, RepeatAppendsARecordForEveryModule) {
  // Also writes empty.txt and the two module scenarios, so it has to come before run_steps, which
  // starts from empty.txt.
  const std::vector<ConsoleStep> steps =
      two_modules_in_turn("Waiting for a device...\n", "Waiting for the device to be removed...\n");
  const ConsoleRun result = harness_->run_steps(
      work_ / "empty.txt", {"w", "new.bin", "1", "--verify", "--repeat", "--report", "report.jsonl"}, steps);
  // One failed module is enough for exit code 3, although the first one passed and the run was
  // ended by an interrupt.
  EXPECT_EQ(result.exit_code, 3);
  const std::vector<json> lines = jq_lines(work_ / "report.jsonl");
  ASSERT_EQ(lines.size(), 2u) << result.out;
  EXPECT_EQ(lines[0]["module"], "vexousbu:5");
  EXPECT_EQ(lines[0]["outcome"], "passed");
  EXPECT_EQ(lines[0]["before"], old_fw());
  EXPECT_EQ(lines[1]["module"], "vexousb:3");
  // The second module's scenario names no flash file, so there is no earlier firmware to record.
  EXPECT_TRUE(lines[1]["before"].is_null());
  EXPECT_EQ(lines[1]["outcome"], "failed");
  EXPECT_EQ(lines[1]["verified"], false);
  // The fourth page is the corrupted one. Pages count from 0 at 1024 bytes each, so it starts at
  // 3072.
  EXPECT_EQ(lines[1]["address"], 3 * 1024);
  EXPECT_EQ(lines[1]["message"], "Firmware update failed: Flash content mismatch");
}

// Under --wait a module whose session fails is a failed module: its record says why, with what was not learnt null.
TEST_F(Report, WaitRecordsAModuleWhoseSessionFailed) {
  using Act = ConsoleStep::Act;
  std::ofstream(work_ / "empty.txt") << "# no module\n";
  std::ofstream(work_ / "faulty.txt") << kModule + "fault = fail session_open\n";
  // The bus is empty at the start. The faulty module is attached once the waiting text has
  // appeared, so the failure meets a run that is already waiting.
  const ConsoleRun result =
      harness_->run_steps(work_ / "empty.txt", {"v", "firmware.bin", "--wait", "--report", "report.jsonl"},
                          {{"Waiting for a device...\n", Act::attach, work_ / "faulty.txt"}});
  EXPECT_EQ(result.exit_code, 3);
  EXPECT_EQ(result.err, "Cannot open session: Device I/O error\n");
  const std::vector<json> lines = jq_lines(work_ / "report.jsonl");
  ASSERT_EQ(lines.size(), 1u) << result.out;
  const json& line = lines[0];
  EXPECT_EQ(line["module"], "vexousbu:5");
  EXPECT_EQ(line["command"], "v");
  // Device name and boot ROM version are asked for within a session, and none was opened.
  EXPECT_TRUE(line["device"].is_null());
  EXPECT_TRUE(line["bootrom"].is_null());
  EXPECT_TRUE(line["before"].is_null());
  EXPECT_EQ(line["file"], program_path(work_ / "firmware.bin"));
  // The file exists, but the run failed before a digest was recorded, so this is null and not the
  // digest of firmware.bin.
  EXPECT_TRUE(line["file_sha256"].is_null());
  EXPECT_EQ(line["outcome"], "failed");
  EXPECT_EQ(line["message"], "Cannot open session: Device I/O error");
  EXPECT_EQ(line["error"], json({{"code", 4}, {"text", "Device I/O error"}}));
}

// Two programs append to one report at once, many long lines each: every line parses and none is mixed.
TEST_F(Report, TwoProgramsAppendingAtOnceNeverMixTheirLines) {
  // With 6000 characters of padding in a line, each program writes more than 1.2 MB, which gives
  // the two plenty of chances to overlap.
  constexpr int kLines = 200;
  const fs::path report = work_ / "shared.jsonl";
  // Runs on two threads at once. The captured variables are only read, and each thread writes to a
  // ProcessResult of its own, so no lock is needed.
  auto append = [&](const std::string& tag, ProcessResult* outcome) {
    ProcessRequest request;
    if (harness_->wine()) {
      request.argv = {kWine, (harness_->wine_build() / "apps/common/tests/report_probe.exe").string(),
                      wine_path(report), tag, std::to_string(kLines)};
      // Silences Wine's own debug output.
      request.env = {{"WINEDEBUG", "-all"}};
    } else {
      request.argv = {REPORT_PROBE_PATH, report.string(), tag, std::to_string(kLines)};
    }
    request.timeout_seconds = 120;
    *outcome = run_process(request);
  };
  ProcessResult first;
  ProcessResult second;
  std::thread one(append, "a", &first);
  std::thread two(append, "b", &second);
  // Both joins come before the first ASSERT. A failed ASSERT returns from the test, and destroying
  // a thread that is not yet joined would end the whole test program.
  one.join();
  two.join();
  ASSERT_EQ(first.exit_code, 0) << first.err;
  ASSERT_EQ(second.exit_code, 0) << second.err;
  const std::vector<json> lines = jq_lines(report);
  ASSERT_EQ(lines.size(), 2u * kLines);
  // The next index expected from each program, a first and b second. The two may interleave in any
  // way, but each one's lines must count up from 0 without a gap.
  std::vector<int> next = {0, 0};
  for (const json& line : lines) {
    ASSERT_NE(line, kUnparsed);
    const std::string tag = line["tag"];
    const int who = tag == "a" ? 0 : 1;
    EXPECT_EQ(line["index"], next[who]++);  // each program's lines whole and in its order
    // The padding repeats the writer's own letter, so a piece of the other program's line inside
    // it would show even if the line still parsed.
    EXPECT_EQ(line["pad"], std::string(6000, tag[0]));
  }
  EXPECT_EQ(next, (std::vector<int>{kLines, kLines}));
}

// A last line cut off (a power failure mid-write) is ended before the next record: it alone does not parse.
TEST_F(Report, ACutOffLastLineIsEndedBeforeTheNextRecord) {
  ConsoleRun result;
  run_reported(kModule, {"r", "--report", "report.jsonl"}, &result);
  // Kept to show further down that the first record's bytes are not touched by the later run.
  const std::string earlier = read_text(work_ / "report.jsonl");
  const std::string cut = "{\"type\":\"report\",\"schema\":1,\"ti";
  // The temporary stream closes at the end of the statement, so the cut line is in the file before
  // the program starts.
  std::ofstream(work_ / "report.jsonl", std::ios::binary | std::ios::app) << cut;
  const std::vector<json> lines = run_reported(kModule, {"v", "firmware.bin", "--report", "report.jsonl"}, &result);
  EXPECT_EQ(result.exit_code, 0);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0]["command"], "r");
  EXPECT_EQ(lines[1], kUnparsed);
  EXPECT_EQ(lines[2]["command"], "v");
  EXPECT_EQ(lines[2]["outcome"], "passed");
  const std::string text = read_text(work_ / "report.jsonl");
  // The added 1 is the newline that ends the cut line. The comparison also proves that nothing
  // before it was rewritten.
  EXPECT_EQ(text.substr(0, earlier.size() + cut.size() + 1), earlier + cut + "\n");
  EXPECT_EQ(text.back(), '\n');
}

// A report that cannot be written ends the run before any module is touched.
TEST_F(Report, AReportThatCannotBeOpenedAbortsBeforeAnyModuleAccess) {
  // A folder cannot be opened as a file for writing, which makes the report fail without any
  // change of permissions.
  fs::create_directory(work_ / "folder");
  const ConsoleRun result = run(kModule, {"w", "new.bin", "1", "--report", "folder"});
  // Exit code 1 means the run was aborted. A command that ran and failed would give 3.
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.err, "Cannot open report folder: Cannot open file\n\nProgram aborted.\n");
  // Not even the requests of connecting are logged, so the report is opened before the module is.
  EXPECT_EQ(result.requests_log(), "");
  EXPECT_EQ(firmware_of_info(result.module_info("universal-5")), old_fw());
}

}  // namespace
