// Firmware a line can trust: --sha256 refuses a file whose digest is not the one given before any module is
// touched, and programs the very bytes it checked; --no-downgrade leaves a module with newer firmware alone, and
// a run over several modules counts such modules, and those --if-different leaves alone, as skipped.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "console_harness.h"
#include "console_suite.h"
#include "sample_image.h"
#include "z512/testing/pe_builder.h"
#include "z512/testing/report_lines.h"
#include "z512/testing/test_programs.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

const std::string kBanner = "** Z512 firmware backup/update utility v1.00 **\n";
const std::string kWaiting = "Waiting for a device...\n";
const std::string kRemoving = "Waiting for the device to be removed...\n";
const std::string kNewer = "Firmware not updated: the module holds 1.06 (20091201), newer than 1.05 (20090616).";
using Act = ConsoleStep::Act;

std::string upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
  return text;
}

std::string refusal(const std::string& digest) {
  return "Firmware file does not match the expected SHA-256: it has " + digest + ".";
}

bool writes(const std::string& log) {
  return contains(log, " write_flash ") || contains(log, " write_info ");
}

// Standard output as JSON records; every line must parse.
std::vector<json> records_in(const std::string& out) {
  std::vector<json> records;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    const json record = json::parse(line, nullptr, false);
    EXPECT_FALSE(record.is_discarded()) << line;
    if (!record.is_discarded()) records.push_back(record);
  }
  return records;
}

class Pinned : public FirmwareSuite {
 protected:
  Pinned() : FirmwareSuite("z512-console-pinned") {}
  void SetUp() override {
    FirmwareSuite::SetUp();
    new_sha_ = sha256sum_of(work_ / "new.bin");
    firmware_sha_ = sha256sum_of(work_ / "firmware.bin");
  }
  // A module whose flash and descriptor are those of the image file (mode 0).
  static std::string holding(const std::string& driver, int slot, const std::string& file) {
    return module_block(driver, slot, "flash = " + file + "\n");
  }
  std::string new_info(uint32_t mode) const {
    return "version=0x00000106 date=0x20091201 size=24576 crc32=0x" + hex8(crc_of(new_)) + " mode=0x0000000" +
           std::to_string(mode) + "\n";
  }
  std::string firmware_info() const {
    return "version=0x00000105 date=0x20090616 size=20000 crc32=0x" + hex8(crc_of(firmware_)) + " mode=0x00000000\n";
  }
  fs::path scenario(const std::string& name, const std::string& text) const {
    std::ofstream(work_ / name, std::ios::trunc) << text;
    return work_ / name;
  }

  std::string new_sha_;
  std::string firmware_sha_;
};

// ---------------------------------------------------------------------------------------------------------------
// --sha256

// The right digest, in either case, lets every command go on as without it; the module gets the file.
TEST_F(Pinned, TheRightDigestInEitherCaseIsTaken) {
  const std::string module = holding("universal", 5, "firmware.bin");
  for (const std::string& digest : {new_sha_, upper(new_sha_)}) {
    const ConsoleRun update = run(module, {"w", "new.bin", "1", "--sha256", digest});
    EXPECT_EQ(update.exit_code, 0) << update.out << update.err;
    EXPECT_TRUE(ends_with(update.out, "Firmware successfully updated.\n")) << update.out;
    EXPECT_EQ(update.module_info("universal-5"), new_info(1));
  }
  const ConsoleRun verify = run(module, {"v", "firmware.bin", "--sha256", upper(firmware_sha_)});
  EXPECT_EQ(verify.exit_code, 0) << verify.out;
  EXPECT_TRUE(ends_with(verify.out, "Firmware matches the file.\n")) << verify.out;
  const ConsoleRun file = run("", {"f", "new.bin", "--sha256", new_sha_});
  EXPECT_EQ(file.exit_code, 0) << file.out;
  EXPECT_TRUE(ends_with(file.out, "SHA-256: " + new_sha_ + "\n")) << file.out;
}

// A file of another digest is refused with its own digest in full, exit code 3, before any module is touched: the
// request log stays empty with one module, several, a wait and a dry run.
TEST_F(Pinned, AWrongDigestIsRefusedBeforeAnyModuleIsTouched) {
  const std::string wrong = firmware_sha_;  // firmware.bin's, given for new.bin
  const std::string two = holding("universal", 5, "firmware.bin") + holding("legacy", 2, "firmware.bin");
  const std::vector<std::vector<std::string>> lines = {
      {"w", "new.bin", "1", "--sha256", wrong},
      {"w", "new.bin", "1", "--sha256", wrong, "--all", "--backup", "backups", "--report", "report.jsonl"},
      {"w", "new.bin", "1", "--sha256", wrong, "--module", "vexousbu:5", "--module", "vexousb:2"},
      {"w", "new.bin", "1", "--sha256", wrong, "--wait", "--if-different", "--no-downgrade"},
      {"w", "new.bin", "1", "--sha256", wrong, "--dry-run", "--verify"},
      {"v", "new.bin", "--sha256", wrong, "--all"},
  };
  for (const auto& args : lines) {
    const ConsoleRun result = run(two, args);
    EXPECT_EQ(result.exit_code, 3) << args[4] << " " << args.back();
    EXPECT_EQ(result.out, kBanner + refusal(new_sha_) + "\n") << args.back();
    EXPECT_EQ(result.err, "") << args.back();
    EXPECT_EQ(result.requests_log(), "") << args.back();
    EXPECT_EQ(result.module_info("universal-5"), firmware_info()) << args.back();
    EXPECT_TRUE(!fs::exists(work_ / "report.jsonl") || fs::file_size(work_ / "report.jsonl") == 0) << args.back();
    EXPECT_FALSE(fs::exists(work_ / "backups")) << args.back();
  }
  // f shows what the file holds and then refuses it.
  const ConsoleRun file = run("", {"f", "new.bin", "--sha256", wrong});
  EXPECT_EQ(file.exit_code, 3);
  EXPECT_TRUE(ends_with(file.out, "SHA-256: " + new_sha_ + "\n" + refusal(new_sha_) + "\n")) << file.out;
}

// A value that is no SHA-256 is a command line not understood: the usage text, exit code 2, nothing sent.
TEST_F(Pinned, AValueThatIsNoDigestIsNotUnderstood) {
  const std::string module = holding("universal", 5, "firmware.bin");
  const std::string g_in_it = new_sha_.substr(0, 63) + "g";
  for (const std::string& value : {std::string("abc"), new_sha_.substr(1), new_sha_ + "0", g_in_it,
                                   std::string(" ") + new_sha_.substr(1), std::string()}) {
    for (const std::vector<std::string>& args : {std::vector<std::string>{"w", "new.bin", "1", "--sha256", value},
                                                 std::vector<std::string>{"f", "new.bin", "--sha256", value}}) {
      const ConsoleRun result = run(module, args);
      EXPECT_EQ(result.exit_code, 2) << "'" << value << "'";
      EXPECT_TRUE(contains(result.out, "Syntax:")) << result.out;
      EXPECT_EQ(result.requests_log(), "") << value;
    }
  }
  // Without its value, and on a command that takes no file.
  EXPECT_EQ(run(module, {"w", "new.bin", "1", "--sha256"}).exit_code, 2);
  EXPECT_EQ(run(module, {"i", "--sha256", new_sha_}).exit_code, 2);
  EXPECT_EQ(run(module, {"r", "--sha256", new_sha_}).exit_code, 2);
}

// With --json the refused file's record comes first, with the digest it has, then the error and the end.
TEST_F(Pinned, JsonGivesTheFileRecordThenTheError) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"w", "new.bin", "1", "--json", "--sha256", firmware_sha_},
        std::vector<std::string>{"v", "new.bin", "--json", "--repeat", "--sha256", firmware_sha_},
        std::vector<std::string>{"f", "new.bin", "--json", "--sha256", firmware_sha_}}) {
    const ConsoleRun result = run(holding("universal", 5, "firmware.bin"), args);
    EXPECT_EQ(result.exit_code, 3) << args[0];
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.requests_log(), "") << args[0];
    const std::vector<json> records = records_in(result.out);
    ASSERT_EQ(records.size(), 4u) << result.out;
    EXPECT_EQ(records[0]["type"], "start");
    EXPECT_EQ(records[1]["type"], "file");
    EXPECT_EQ(records[1]["sha256"], new_sha_);
    EXPECT_EQ(records[1]["firmware"]["version"], "1.06");
    EXPECT_EQ(records[2], json({{"type", "error"}, {"message", refusal(new_sha_)}})) << records[2];
    EXPECT_EQ(records[3], json({{"type", "end"}, {"exit_code", 3}}));
  }
  // A malformed value: the line not understood, as JSON.
  const ConsoleRun malformed = run("", {"w", "new.bin", "1", "--json", "--sha256", "xyz"});
  EXPECT_EQ(malformed.exit_code, 2);
  const std::vector<json> records = records_in(malformed.out);
  ASSERT_EQ(records.size(), 3u) << malformed.out;
  EXPECT_EQ(records[1]["message"], "Command line not understood.");
}

// A one-click updater is pinned by the whole program's digest, as published beside it; the digest of the firmware
// it carries is another file's and is refused.
TEST_F(Pinned, AnUpdaterIsPinnedByTheWholeFile) {
  const fs::path built = harness_->wine_build() / "apps/gui/z512fwgui.exe";
  const Bytes program = harness_->wine() ? read_binary_file(built) : windowed_program();
  write_file(work_ / "updater.exe", concat(program, container(new_)));
  const std::string updater_sha = sha256sum_of(work_ / "updater.exe");
  const std::string module = holding("universal", 5, "firmware.bin");

  const ConsoleRun right = run(module, {"w", "updater.exe", "0", "--sha256", updater_sha});
  EXPECT_EQ(right.exit_code, 0) << right.out << right.err;
  EXPECT_EQ(right.module_info("universal-5"), new_info(0));

  const ConsoleRun wrong = run(module, {"w", "updater.exe", "0", "--sha256", new_sha_});
  EXPECT_EQ(wrong.exit_code, 3);
  EXPECT_EQ(wrong.out, kBanner + refusal(updater_sha) + "\n");
  EXPECT_EQ(wrong.requests_log(), "");
}

// The digest is checked on the bytes loaded once for the whole run: a file replaced after the check, as a build
// drops a new one, changes nothing for the modules after it; every one gets what was checked.
TEST_F(Pinned, RepeatProgramsTheCheckedBytesAfterTheFileIsReplaced) {
  write_file(work_ / "newer.bin", make_sample_image(24576, "0107", "20100301", 3));
  const fs::path empty = scenario("empty.txt", "# no module\n");
  const fs::path first = scenario("a.txt", holding("universal", 5, "firmware.bin"));
  const fs::path second = scenario("b.txt", module_block("legacy", 6));
  const ConsoleRun result =
      harness_->run_steps(empty, {"w", "new.bin", "0", "--repeat", "--sha256", new_sha_, "--report", "report.jsonl"},
                          {{kWaiting, Act::attach, first},
                           {"Device 1: ", Act::replace, work_ / "newer.bin", work_ / "new.bin"},
                           {kRemoving, Act::remove, {}},
                           {kWaiting, Act::attach, second},
                           {kRemoving, Act::interrupt, {}}});
  EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
  EXPECT_TRUE(ends_with(result.out, "Devices done: 2, passed: 2, failed: 0.\n")) << result.out;
  EXPECT_EQ(result.module_info("legacy-6"), new_info(0));
  const std::vector<unsigned char> flash = result.module_flash("legacy-6");
  ASSERT_GE(flash.size(), new_.size());
  EXPECT_TRUE(std::equal(new_.begin(), new_.end(), flash.begin()));
  EXPECT_NE(sha256sum_of(work_ / "new.bin"), new_sha_) << "the file was replaced during the run";
  // Both records name the digest that was checked, not the replaced file's.
  const std::vector<json> lines = jq_lines(work_ / "report.jsonl");
  ASSERT_EQ(lines.size(), 2u);
  for (const json& line : lines) EXPECT_EQ(line["file_sha256"], new_sha_) << line;
}

// ---------------------------------------------------------------------------------------------------------------
// --no-downgrade

// Only a module whose valid firmware has a higher version than the file's is left alone; the same version with
// other contents, an older version and a module without firmware are written.
TEST_F(Pinned, NoDowngradeLeavesOnlyANewerModuleAlone) {
  std::vector<unsigned char> other_105 = make_sample_image(20000, "0105", "20090616", 7);
  write_file(work_ / "other-105.bin", other_105);
  write_file(work_ / "older.bin", make_sample_image(16384, "0104", "20080101", 5));
  const struct {
    const char* label;
    std::string module;
    bool written;
  } cases[] = {
      {"newer", holding("universal", 5, "new.bin"), false},
      {"same version, other contents", holding("universal", 5, "other-105.bin"), true},
      {"older", holding("universal", 5, "older.bin"), true},
      {"no firmware", module_block("universal", 5), true},
  };
  for (const auto& c : cases) {
    fs::remove(work_ / "report.jsonl");
    const ConsoleRun result = run(c.module, {"w", "firmware.bin", "0", "--no-downgrade", "--report", "report.jsonl"});
    EXPECT_EQ(result.exit_code, 0) << c.label << "\n" << result.out << result.err;
    EXPECT_EQ(writes(result.requests_log()), c.written) << c.label << "\n" << result.requests_log();
    const std::vector<json> lines = jq_lines(work_ / "report.jsonl");
    ASSERT_EQ(lines.size(), 1u) << c.label;
    if (c.written) {
      EXPECT_EQ(result.module_info("universal-5"), firmware_info()) << c.label;
      EXPECT_EQ(lines[0]["outcome"], "passed") << c.label;
      continue;
    }
    EXPECT_TRUE(ends_with(result.out, "Programming flash from firmware.bin...\n" + kNewer + "\n")) << result.out;
    EXPECT_EQ(result.module_info("universal-5"), new_info(0)) << c.label;
    EXPECT_EQ(lines[0]["outcome"], "skipped") << lines[0];
    EXPECT_EQ(lines[0]["message"], kNewer) << lines[0];
    EXPECT_EQ(lines[0]["after"]["version"], "1.06") << lines[0];
  }
}

// A dry run says the same and writes nothing; --json says the module was skipped.
TEST_F(Pinned, NoDowngradeWithDryRunAndJson) {
  const std::string module = holding("universal", 5, "new.bin");
  const ConsoleRun dry = run(module, {"w", "firmware.bin", "1", "--no-downgrade", "--dry-run"});
  EXPECT_EQ(dry.exit_code, 0);
  EXPECT_TRUE(ends_with(dry.out, kNewer + "\n")) << dry.out;
  EXPECT_FALSE(writes(dry.requests_log()));

  const ConsoleRun json_run = run(module, {"w", "firmware.bin", "1", "--no-downgrade", "--json"});
  EXPECT_EQ(json_run.exit_code, 0);
  const std::vector<json> records = records_in(json_run.out);
  ASSERT_GE(records.size(), 2u);
  const json& result = records[records.size() - 2];
  EXPECT_EQ(result["type"], "result");
  EXPECT_EQ(result["outcome"], "skipped");
  EXPECT_EQ(result["message"], kNewer);
  EXPECT_FALSE(result.contains("error")) << result;
}

// Over several modules the skipped ones are counted apart, those --if-different leaves alone too, and the run
// passes unless one failed; without any skipped the summary is as it always was.
TEST_F(Pinned, SeveralModulesCountTheSkippedApart) {
  const std::string four = holding("universal", 3, "new.bin") + holding("universal", 4, "firmware.bin") +
                           holding("legacy", 1, "new.bin") + module_block("legacy", 2);
  const ConsoleRun result = run(four, {"w", "firmware.bin", "0", "--all", "--no-downgrade", "--if-different"});
  EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
  EXPECT_TRUE(contains(result.out, "vexousbu:3: " + kNewer + "\n")) << result.out;
  EXPECT_TRUE(contains(result.out, "vexousbu:4: Firmware already up to date.\n")) << result.out;
  EXPECT_TRUE(contains(result.out, "vexousbu:3: skipped.\n")) << result.out;
  EXPECT_TRUE(contains(result.out, "vexousb:2: passed.\n")) << result.out;
  EXPECT_TRUE(ends_with(result.out, "Devices done: 4, passed: 1, failed: 0, skipped: 3.\n")) << result.out;
  EXPECT_EQ(result.module_info("legacy-2"), firmware_info());
  EXPECT_EQ(result.module_info("legacy-1"), new_info(0));

  const ConsoleRun records_run = run(four, {"w", "firmware.bin", "0", "--all", "--no-downgrade", "--json"});
  const std::vector<json> records = records_in(records_run.out);
  ASSERT_GE(records.size(), 2u);
  EXPECT_EQ(records[records.size() - 2],
            json({{"type", "summary"}, {"done", 4}, {"passed", 2}, {"failed", 0}, {"skipped", 2}}));

  // A failed module still fails the run, and nothing skipped keeps today's line.
  const std::string failing =
      holding("universal", 3, "new.bin") + module_block("legacy", 2, "fault = fail write_flash\n");
  const ConsoleRun failed = run(failing, {"w", "firmware.bin", "0", "--all", "--no-downgrade"});
  EXPECT_EQ(failed.exit_code, 3);
  EXPECT_TRUE(ends_with(failed.out, "Devices done: 2, passed: 0, failed: 1, skipped: 1.\n")) << failed.out;
  const ConsoleRun none_skipped = run(failing, {"w", "new.bin", "0", "--all", "--no-downgrade"});
  EXPECT_TRUE(ends_with(none_skipped.out, "Devices done: 2, passed: 1, failed: 1.\n")) << none_skipped.out;
}

// Module after module, a skipped module's result line says so and names no firmware it did not get.
TEST_F(Pinned, RepeatCountsASkippedModule) {
  const fs::path empty = scenario("empty.txt", "# no module\n");
  const fs::path newer = scenario("a.txt", holding("universal", 5, "new.bin"));
  const fs::path blank = scenario("b.txt", module_block("legacy", 6));
  const ConsoleRun result = harness_->run_steps(empty, {"w", "firmware.bin", "0", "--repeat", "--no-downgrade"},
                                                {{kWaiting, Act::attach, newer},
                                                 {kRemoving, Act::remove, {}},
                                                 {kWaiting, Act::attach, blank},
                                                 {kRemoving, Act::interrupt, {}}});
  EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
  EXPECT_TRUE(contains(result.out, kNewer + "\nDevice 1: skipped.\n")) << result.out;
  EXPECT_TRUE(contains(result.out, "Device 2: passed, firmware 1.05 (20090616)")) << result.out;
  EXPECT_TRUE(ends_with(result.out, "Devices done: 2, passed: 1, failed: 0, skipped: 1.\n")) << result.out;
}

}  // namespace
