// An update with nobody at the screen, as a deployment tool starts it: /quiet shows no window at all, /passive only
// the main window with its progress; either programs the preloaded firmware into the module, checks it, and ends
// with the console's exit codes, without a box, a question or a file dialog.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "gui_fixture.h"
#include "gui_harness.h"
#include "sample_image.h"
#include "transfer_fixture.h"

namespace {

// The firmware the unattended runs program: 24 pages, so that it differs from what the module holds.
const std::string kNewFile = "new.bin";
constexpr uint32_t kNewSize = 24576;
constexpr uint32_t kNewPages = kNewSize / kPage;

std::string scenario_with(const std::string& lines) {
  return kModule + lines;
}

class Unattended : public TransferTest {
 protected:
  void SetUp() override {
    TransferTest::SetUp();
    image_ = make_sample_image(kNewSize, "0106", "20091201", 2);
    write_file(work_ / kNewFile, image_);
  }

  // Starts the program and waits for its end, watching every window it shows on the way.
  GuiHarness::WatchedExit run(const std::vector<std::string>& args, const fs::path& program = {}) {
    gui_->launch(args, program);
    return gui_->watch_exit(60000);
  }

  // The request log of the window's Update of the new firmware: Connect, programming (with its read-back when
  // asked) in one session, Connect again; then the letting go at the end of the run.
  std::string updated_log(bool verified) const {
    std::string log = kConnectLog + session_open_log() + write_blocks_log(0, kNewPages) + write_info_log() +
                      read_info_log();
    if (verified) log += read_blocks_log(kNewSize, 0, kNewPages);
    return log + session_close_log() + kDisconnectLog + kConnectLog + kDisconnectLog;
  }
  std::string new_info(uint32_t mode) const {
    return info_line(0x0106, 0x20091201, kNewSize, crc_of(image_), mode);
  }

  std::vector<uint8_t> image_;
};

// What a quiet run did: its exit code, and what the module holds and was sent.
struct QuietCase {
  const char* name;
  std::string scenario;
  std::vector<std::string> args;
  int exit_code;
  // The request log expected, built from the fixture's (which knows the image); empty: nothing sent at all.
  std::string (*log)(const Unattended& test);
  bool programmed;  // the module holds the new firmware afterwards
  uint32_t mode;
};

class QuietRun : public Unattended, public testing::WithParamInterface<QuietCase> {
 public:
  std::string log_of(bool verified) const { return updated_log(verified); }
};

TEST_P(QuietRun, EndsWithTheExitCodeAndShowsNoWindow) {
  const QuietCase& c = GetParam();
  start(c.scenario);
  const GuiHarness::WatchedExit watched = run(c.args);
  EXPECT_EQ(watched.exit_code, c.exit_code);
  EXPECT_TRUE(watched.windows.empty()) << watched.windows.front();

  if (c.scenario.empty()) return;
  const ModuleState module = module_state();
  EXPECT_EQ(module.log, c.log != nullptr ? c.log(*this) : std::string());
  if (c.programmed) {
    EXPECT_EQ(module.info, new_info(c.mode));
  } else if (c.exit_code != 3) {
    EXPECT_EQ(module.info, info_line(0x0105, 0x20090616, 20000, crc_of(firmware_), 0));
    EXPECT_EQ(module.flash, flash_after(firmware_, firmware_, 0));
  }
}

std::string updated(const Unattended& test) {
  return static_cast<const QuietRun&>(test).log_of(false);
}
std::string updated_and_verified(const Unattended& test) {
  return static_cast<const QuietRun&>(test).log_of(true);
}
// The third page fails: the session is closed, the module let go and connected again, as in the window.
std::string write_failed(const Unattended&) {
  return kConnectLog + session_open_log() + write_blocks_log(0, 2) + write_blocks_log(2, 3, "fail") +
         session_close_log() + kDisconnectLog + kConnectLog + kDisconnectLog;
}
// The fifth page does not take its write; the read-back stops at it.
std::string corrupt_found(const Unattended&) {
  return kConnectLog + session_open_log() + write_blocks_log(0, 4) + write_blocks_log(4, 5, "corrupt") +
         write_blocks_log(5, kNewPages) + write_info_log() + read_info_log() + read_blocks_log(kNewSize, 0, 5) +
         session_close_log() + kDisconnectLog + kConnectLog + kDisconnectLog;
}
std::string corrupt_unseen(const Unattended&) {
  return kConnectLog + session_open_log() + write_blocks_log(0, 4) + write_blocks_log(4, 5, "corrupt") +
         write_blocks_log(5, kNewPages) + write_info_log() + read_info_log() + session_close_log() + kDisconnectLog +
         kConnectLog + kDisconnectLog;
}

// The module stores mode 0 whatever was written: the descriptor read back differs in its mode alone, which /verify
// finds before it reads a page, and the plain check (size and CRC-32, then the descriptor of the next Connect) does
// not.
std::string read_back_otherwise(const Unattended&) {
  return kConnectLog + session_open_log() + write_blocks_log(0, kNewPages) + write_info_log() + read_info_log() +
         session_close_log() + kDisconnectLog + kConnectLog + kDisconnectLog;
}

const std::string kCorrupt = "fault = corrupt write_flash 5\n";
const std::string kStoresModeZero = "readback = mode=0\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, QuietRun,
    testing::Values(
        QuietCase{"Updated", kModule, {"/quiet", kNewFile}, 0, updated, true, 0},
        QuietCase{"FastRunAndVerifiedInAnyCase", kModule, {"-FASTRUN", kNewFile, "/Verify", "-quiet"}, 0,
                  updated_and_verified, true, 1},
        QuietCase{"PageWriteFails", scenario_with("fault = fail write_flash 3\n"), {"/quiet", kNewFile}, 3,
                  write_failed, false, 0},
        // Without /verify a page that did not take its write goes unseen: the descriptor is the file's.
        QuietCase{"CorruptPageUnverified", scenario_with(kCorrupt), {"/quiet", kNewFile}, 0, corrupt_unseen, true, 0},
        QuietCase{"CorruptPageVerified", scenario_with(kCorrupt), {"/quiet", "/verify", kNewFile}, 3, corrupt_found,
                  true, 0},
        QuietCase{"ModeStoredOtherwiseUnverified", scenario_with(kStoresModeZero), {"/quiet", "/fastrun", kNewFile}, 0,
                  updated, true, 0},
        QuietCase{"ModeStoredOtherwiseVerified", scenario_with(kStoresModeZero),
                  {"/quiet", "/fastrun", "/verify", kNewFile}, 3, read_back_otherwise, true, 0},
        QuietCase{"NoModule", "", {"/quiet", kNewFile}, 1, nullptr, false, 0},
        // The session of Connect does not open: nothing is programmed.
        QuietCase{"SessionFails", scenario_with("fault = fail session_open\n"), {"/quiet", kNewFile}, 1,
                  [](const Unattended&) {
                    return std::string("universal 5 handle_open ok\nuniversal 5 type_query size=80 ok\n") +
                           session_open_log("fail") + handle_close_log();
                  },
                  false, 0},
        // Not understood: nothing preloaded, a preload that fails, an unknown option, /module without a module.
        QuietCase{"NothingPreloaded", kModule, {"/quiet"}, 2, nullptr, false, 0},
        QuietCase{"MissingFile", kModule, {"/quiet", "missing.bin"}, 2, nullptr, false, 0},
        QuietCase{"UnknownOption", kModule, {"/quiet", "/x", kNewFile}, 2, nullptr, false, 0},
        QuietCase{"ModuleNotNamed", kModule, {"/quiet", kNewFile, "/module"}, 2, nullptr, false, 0},
        // One of the program's own options is no value: nothing is appended to a file named after it.
        QuietCase{"ReportNotNamed", kModule, {"/quiet", "/report", "/verify", kNewFile}, 2, nullptr, false, 0}),
    [](const testing::TestParamInfo<QuietCase>& param) { return std::string(param.param.name); });

// Two modules on one driver: without /module neither is chosen; with it that one alone is opened and programmed.
const std::string kTwoModules = kModule +
                                "[module]\n"
                                "driver = universal\n"
                                "slot = 9\n"
                                "flash = firmware.bin\n";

TEST_F(Unattended, TwoModulesAreAFailureWithoutModuleAndOneIsUpdatedWithIt) {
  start(kTwoModules);
  GuiHarness::WatchedExit watched = run({"/quiet", kNewFile});
  EXPECT_EQ(watched.exit_code, 1);
  EXPECT_TRUE(watched.windows.empty());
  std::string log = requests();
  EXPECT_EQ(count(log, " session_open "), 0) << log;
  EXPECT_EQ(count(log, " write_flash "), 0) << log;

  gui_->load_scenario(kTwoModules);
  watched = run({"/quiet", "/module", "vexousbu:5", kNewFile});
  EXPECT_EQ(watched.exit_code, 0);
  EXPECT_TRUE(watched.windows.empty());
  const ModuleState module = module_state();
  EXPECT_EQ(module.log, updated_log(false)) << "the other module was opened too";
  EXPECT_EQ(module.info, new_info(0));
  const fs::path state = gui_->save_state();
  EXPECT_EQ(read_text_file(state / "universal-9.info"), info_line(0x0105, 0x20090616, 20000, crc_of(firmware_), 0));

  // A named module that is not attached: none, and nothing sent.
  gui_->load_scenario(kTwoModules);
  watched = run({"/quiet", "/module", "vexousb:4", kNewFile});
  EXPECT_EQ(watched.exit_code, 1);
  EXPECT_EQ(requests(), "");
}

// One module on each driver is several too: the modules of both drivers are counted, as z512fwtool l counts them,
// and neither is programmed without /module (nor is either sent a session). With it, the legacy driver's is.
TEST_F(Unattended, OneModuleOnEachDriverIsAFailureWithoutModule) {
  const std::string each_driver = kModule +
                                  "[module]\n"
                                  "driver = legacy\n"
                                  "slot = 2\n"
                                  "flash = firmware.bin\n";
  start(each_driver);
  for (const char* mode : {"/quiet", "/passive"}) {
    gui_->load_scenario(each_driver);
    const GuiHarness::WatchedExit watched = run({mode, "/report", "report.jsonl", kNewFile});
    EXPECT_EQ(watched.exit_code, 1) << mode;
    const std::string log = requests();
    EXPECT_EQ(count(log, " session_open "), 0) << log;
    EXPECT_EQ(count(log, " handle_open "), 2) << log;
    EXPECT_EQ(count(log, " handle_close "), 2) << log;
  }
  const fs::path report = work_ / "report.jsonl";
  EXPECT_TRUE(!fs::exists(report) || fs::file_size(report) == 0) << "several modules, none named, have no line";

  gui_->load_scenario(each_driver);
  const GuiHarness::WatchedExit watched = run({"/quiet", "/module", "vexousb:2", kNewFile});
  EXPECT_EQ(watched.exit_code, 0);
  const fs::path state = gui_->save_state();
  EXPECT_EQ(read_text_file(state / "universal-5.info"), info_line(0x0105, 0x20090616, 20000, crc_of(firmware_), 0));
  EXPECT_EQ(read_text_file(state / "legacy-2.info"), new_info(0));
}

// /passive: the main window with the progress running, no question and no box, closed by itself at the end.
TEST_F(Unattended, PassiveShowsTheProgressAndClosesItselfWhateverTheOutcome) {
  const std::string title = kEnglish.title + " (firmware 1.06)";
  start(slow_module("firmware.bin", 30));
  EXPECT_EQ(open({"/passive", kNewFile}), title);
  EXPECT_GE(wait_progress("Programming flash", 20), 20);
  EXPECT_EQ(gui_->box_count(), 0);
  expect_busy();
  EXPECT_EQ(gui_->text(kInfoBox), module_block(kEnglish) + firmware_block(kEnglish, "6/16/2009", crc_of(firmware_),
                                                                           kEnglish.off));
  GuiHarness::WatchedExit watched = gui_->watch_exit(60000);
  EXPECT_EQ(watched.exit_code, 0);
  EXPECT_EQ(watched.windows, std::vector<std::string>{"#32770 " + title});
  EXPECT_EQ(module_state().info, new_info(0));

  // A page write that fails: no box either, exit code 3.
  gui_->load_scenario(slow_module("firmware.bin", 30) + "fault = fail write_flash 10\n");
  EXPECT_EQ(open({"/passive", "/fastrun", kNewFile}), title);
  EXPECT_EQ(gui_->checked(kFastRun), 1);
  watched = gui_->watch_exit(60000);
  EXPECT_EQ(watched.exit_code, 3);
  EXPECT_EQ(watched.windows, std::vector<std::string>{"#32770 " + title});
}

// Closing the window, or the session ending, aborts the update: exit code 3, the transfer stopped at its next page.
TEST_F(Unattended, PassiveClosedDuringProgrammingEndsWithThree) {
  start(slow_module("firmware.bin", 30));
  open({"/passive", kNewFile});
  wait_progress("Programming flash", 10);
  gui_->close();
  EXPECT_EQ(gui_->wait_exit(30000), 3);
  const std::string log = requests();
  EXPECT_LT(count_requests(log, "write_flash"), static_cast<int>(kNewPages)) << log;
  EXPECT_EQ(count_requests(log, "write_info"), 0) << log;
}

// The one-click updater, run by a deployment tool: the packed program with /quiet and nothing else.
TEST_F(Unattended, QuietOneClickUpdaterProgramsItsOwnFirmware) {
  start(kModule);
  fs::copy_file(gui_->program(), work_ / "z512fwgui.exe");
  const ProcessResult packed = pack({kNewFile, "--gui", "z512fwgui.exe"});
  ASSERT_EQ(packed.exit_code, 0) << packed.err;
  const GuiHarness::WatchedExit watched = run({"/quiet"}, work_ / "z512fwgui_106_20091201.exe");
  EXPECT_EQ(watched.exit_code, 0);
  EXPECT_TRUE(watched.windows.empty());
  const ModuleState module = module_state();
  EXPECT_EQ(module.log, updated_log(false));
  EXPECT_EQ(module.info, new_info(0));
  EXPECT_EQ(module.flash, flash_after(firmware_, image_, kNewPages));
}

}  // namespace
