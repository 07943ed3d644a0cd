// /report FILE with /quiet: the run's line appended to the report, read back with jq as an administrator's script
// reads it, and its fields compared with what the module holds afterwards and with the file that was programmed.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "gui_fixture.h"
#include "gui_harness.h"
#include "sample_image.h"
#include "transfer_fixture.h"
#include "z512/testing/process.h"
#include "z512/testing/report_lines.h"
#include "z512/testing/wine.h"

using nlohmann::json;

namespace {

const std::string kNewFile = "new.bin";
// 24576 bytes are 24 pages of 1024, against the 20000 bytes the module starts with, so "before"
// and "after" differ in size as well as in version and date.
constexpr uint32_t kNewSize = 24576;
const std::string kReport = "report.jsonl";

const char kComplete[] = "Firmware update complete.";

// One quiet run with a report, and the line it should leave.
struct ReportCase {
  const char* name;
  // Appended as it stands to kModule, so a line given here must end with its own newline.
  std::string fault;  // a line of the emulator's scenario; empty: none
  std::vector<std::string> options;
  int exit_code;
  const char* outcome;
  const char* message;  // the sentence the window shows
  // Three states: null when /verify was not asked for, true when the read-back matched, false when
  // it found a difference.
  json verified;
  // With -1 the line must have no "error" key at all, and error_text, null then, is not read.
  int32_t error_code;  // -1: no error
  const char* error_text;
};

// Serves both the parameterized test and the plain TEST_F ones below. The latter run without a
// parameter, so they must not call GetParam().
class QuietReport : public TransferTest, public testing::WithParamInterface<ReportCase> {
 protected:
  void SetUp() override {
    TransferTest::SetUp();
    image_ = make_sample_image(kNewSize, "0106", "20091201", 2);
    write_file(work_ / kNewFile, image_);
  }
  std::vector<uint8_t> image_;
};

TEST_P(QuietReport, AppendsOneLineThatSaysWhatTheModuleHolds) {
  const ReportCase& c = GetParam();
  start(kModule + c.fault);
  std::vector<std::string> args = {"/quiet", "/report", kReport, kNewFile};
  args.insert(args.end(), c.options.begin(), c.options.end());
  gui_->launch(args);
  const GuiHarness::WatchedExit watched = gui_->watch_exit(60000);
  EXPECT_EQ(watched.exit_code, c.exit_code);
  // The message is evaluated only when the expectation fails, so front() is not called on an empty
  // list.
  EXPECT_TRUE(watched.windows.empty()) << watched.windows.front();

  // Taken after the program has ended, so it shows the module's final state independently of what
  // the report claims.
  const ModuleState module = module_state();
  const std::vector<json> lines = jq_lines(work_ / kReport);
  // ASSERT, because lines[0] below needs an element.
  ASSERT_EQ(lines.size(), 1u);
  const json& line = lines[0];
  ASSERT_NE(line, kUnparsed);
  EXPECT_EQ(line["type"], "report");
  EXPECT_EQ(line["schema"], 1);
  EXPECT_EQ(line["program"], "z512fwgui 1.00");
  EXPECT_EQ(line["command"], "w");
  EXPECT_EQ(line["module"], "vexousbu:5");
  EXPECT_EQ(line["bootrom"], "1.00");
  EXPECT_TRUE(line["device"].is_string() && !line["device"].get<std::string>().empty()) << line;
  EXPECT_FALSE(line["computer"].get<std::string>().empty());
  EXPECT_GE(line["duration_ms"].get<int64_t>(), 0);
  EXPECT_EQ(line["before"], firmware_of_info(info_line(0x0105, 0x20090616, 20000, crc_of(firmware_), 0)));
  // Holds for failed runs too: when the third page fails, no descriptor has been written and
  // "after" still describes the old firmware.
  EXPECT_EQ(line["after"], firmware_of_info(module.info)) << module.info;
  // The argument was the bare name; the report gives the full path in its Windows form.
  EXPECT_EQ(line["file"], wine_path(work_ / kNewFile));
  EXPECT_EQ(line["file_sha256"], sha256sum_of(work_ / kNewFile));
  // The mode asked for, not the one stored: in ModeStoredOtherwiseVerified this stays 0 while
  // "after" carries the module's 1.
  EXPECT_EQ(line["mode"], 0);
  EXPECT_EQ(line["verified"], c.verified);
  EXPECT_EQ(line["outcome"], c.outcome);
  EXPECT_EQ(line["message"], c.message);
  if (c.error_code < 0) {
    // Tested with contains, since operator[] on a const json requires the key to exist.
    EXPECT_FALSE(line.contains("error")) << line;
  } else {
    // Compares the whole object, so an additional key inside "error" fails as well.
    EXPECT_EQ(line["error"], json({{"code", c.error_code}, {"text", c.error_text}}));
  }
}

// The number in a fault counts requests: "fail write_flash 3" lets two pages through and fails the
// third. A corrupt fifth page leaves the new descriptor intact, so only the page read-back of
// /verify finds it. For both verification failures the message is more specific than the error's
// text.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, QuietReport,
    testing::Values(ReportCase{"Updated", "", {}, 0, "passed", kComplete, nullptr, -1, nullptr},
                    ReportCase{"UpdatedAndVerified", "", {"/verify"}, 0, "passed", kComplete, true, -1, nullptr},
                    ReportCase{"PageWriteFails",
                               "fault = fail write_flash 3\n",
                               {},
                               3,
                               "failed",
                               "Error writing FLASH: Device I/O error.",
                               nullptr,
                               4,
                               "Device I/O error"},
                    ReportCase{"ModeStoredOtherwiseVerified",
                               "readback = mode=1\n",
                               {"/verify"},
                               3,
                               "failed",
                               "Error verifying FLASH: the module stores mode 1, not 0.",
                               false,
                               12,
                               "Verification error"},
                    ReportCase{"CorruptPageVerified",
                               "fault = corrupt write_flash 5\n",
                               {"/verify"},
                               3,
                               "failed",
                               "Error verifying FLASH: Flash content does not match the firmware.",
                               false,
                               14,
                               "Flash content mismatch"}),
    [](const testing::TestParamInfo<ReportCase>& param) { return std::string(param.param.name); });

// A report that cannot be written is found before any module is touched, as the console finds it: exit code 1,
// nothing sent. A report without a file name is a command line not understood. Lines already there are kept.
TEST_F(QuietReport, IsCheckedBeforeTheModuleAndAppendsToWhatIsThere) {
  start(kModule);
  // A folder of that name cannot be opened as a file to append to.
  fs::create_directory(work_ / "folder");
  gui_->launch({"/quiet", "/report", "folder", kNewFile});
  EXPECT_EQ(gui_->watch_exit(60000).exit_code, 1);
  gui_->launch({"/quiet", kNewFile, "/report"});
  EXPECT_EQ(gui_->watch_exit(60000).exit_code, 2);
  // Covers both launches above: neither sent a request.
  EXPECT_EQ(module_state().log, "");

  // Ends with a newline, so the appended report starts on a line of its own.
  const std::string earlier = "{\"type\":\"report\",\"earlier\":true}\n";
  write_file(work_ / kReport, std::vector<uint8_t>(earlier.begin(), earlier.end()));
  gui_->launch({"/passive", "/fastrun", "/report", kReport, kNewFile});
  EXPECT_EQ(gui_->watch_exit(60000).exit_code, 0);
  const std::vector<json> lines = jq_lines(work_ / kReport);
  ASSERT_EQ(lines.size(), 2u);
  // Compared as parsed values, not byte for byte.
  EXPECT_EQ(lines[0], json::parse(earlier));
  EXPECT_EQ(lines[1]["outcome"], "passed");
  // /fastrun asks for mode 1; the next check shows that the module also stored it.
  EXPECT_EQ(lines[1]["mode"], 1);
  EXPECT_EQ(lines[1]["after"]["mode"], 1);
}

// A one-click updater names its own file: the program that carries the firmware, and that file's digest.
TEST_F(QuietReport, OfAOneClickUpdaterNamesItsOwnFile) {
  start(kModule);
  fs::copy_file(gui_->program(), work_ / "z512fwgui.exe");
  const ProcessResult packed = pack({kNewFile, "--gui", "z512fwgui.exe"});
  ASSERT_EQ(packed.exit_code, 0) << packed.err;
  // The packed name comes from the image: version 0106 gives 106, followed by the date 20091201.
  const fs::path updater = work_ / "z512fwgui_106_20091201.exe";
  // No firmware file is named, so the image can only come from the updater itself.
  gui_->launch({"/quiet", "/report", kReport}, updater);
  EXPECT_EQ(gui_->watch_exit(60000).exit_code, 0);
  const std::vector<json> lines = jq_lines(work_ / kReport);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0]["file"], wine_path(updater));
  EXPECT_EQ(lines[0]["file_sha256"], sha256sum_of(updater));
  EXPECT_EQ(lines[0]["after"], firmware_of_info(module_state().info));
  // Pins the new version: the comparison above would also hold for a module left at 1.05.
  EXPECT_EQ(lines[0]["after"]["version"], "1.06");
}

}  // namespace
