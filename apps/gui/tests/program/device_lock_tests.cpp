// One program at a time talks to a module: a second window, or the console, is refused while another program
// holds it, sends nothing, and gets it once the holder has let go, also when the holder was killed mid-transfer.
// Programs on different modules run at once.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "gui_fixture.h"
#include "gui_harness.h"
#include "line_escape.h"
#include "z512/testing/process.h"
#include "z512/testing/report_lines.h"
#include "sample_image.h"
#include "transfer_fixture.h"

namespace {

const std::string kInUse = "The module is in use by another program";
const std::string kInUseRussian = "Устройство занято другой программой";
const std::string kConsoleBanner = "** Z512 firmware backup/update utility v1.00 **\n";

// A redirected Windows stream ends its lines with CR LF; the console's progress line keeps its lone CRs.
std::string unix_line_ends(const std::string& text) {
  std::string result;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    result += text[i];
  }
  return result;
}

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

class DeviceLock : public TransferTest {
 protected:
  void SetUp() override {
    TransferTest::SetUp();
    first_image_ = make_sample_image(20000, "0106", "20091201", 3);
    second_image_ = make_sample_image(20000, "0107", "20100115", 5);
    write_file(work_ / "first.bin", first_image_);
    write_file(work_ / "second.bin", second_image_);
  }
  void TearDown() override {
    other_.reset();
    TransferTest::TearDown();
  }

  // A second window of the program, through a client of its own, offering the firmware file for Update.
  GuiHarness& open_other(const fs::path& firmware, Language language = Language::english,
                         const std::vector<std::string>& options = {}) {
    other_ = std::make_unique<GuiHarness>(work_, language);
    std::vector<std::string> args = options;
    args.push_back(wine_path(firmware));
    other_->launch(args);
    other_->wait_main();
    return *other_;
  }

  // Presses Connect in a window that another program keeps from the module: the error box and the state after
  // any failed Connect.
  static void expect_refused(GuiHarness& gui, const std::string& cannot_connect = kEnglish.cannot_connect,
                             const std::string& reason = kInUse, const std::string& error = kEnglish.error) {
    gui.click(kConnect);
    const MessageBoxSeen box = gui.wait_box();
    EXPECT_EQ(box.owner, "main");
    EXPECT_EQ(box.caption, error);
    EXPECT_EQ(box.text, cannot_connect + ": " + reason + ".");
    EXPECT_EQ(box.icon, "error");
    gui.press(1);
    gui.sync();
    EXPECT_EQ(gui.text(kStatus), cannot_connect);
    EXPECT_EQ(gui.wait_text_colour(kStatus, kRed), kRed);
    EXPECT_EQ(gui.text(kInfoBox), "");
    EXPECT_TRUE(gui.enabled(kConnect));
    EXPECT_FALSE(gui.enabled(kBackup));
    EXPECT_FALSE(gui.enabled(kUpdate));
    EXPECT_FALSE(gui.enabled(kFastRun));
  }

  static void expect_connected(GuiHarness& gui, const std::string& ready = kEnglish.ready) {
    gui.click(kConnect);
    gui.sync();
    ASSERT_EQ(gui.box_count(), 0) << "Connect showed a box";
    EXPECT_EQ(gui.text(kStatus), ready);
    EXPECT_TRUE(gui.enabled(kUpdate));
  }

  // Presses Update in a window that offers preloaded firmware, and confirms.
  static void start_update(GuiHarness& gui) {
    gui.click(kUpdate);
    const MessageBoxSeen box = gui.wait_box();
    ASSERT_EQ(box.caption, "Commence flash update?");
    gui.press(1);
  }

  // z512fwtool.exe under Wine in the work folder, as a user starts it in a command prompt.
  ProcessRequest console_request(const std::vector<std::string>& args) const {
    ProcessRequest request;
    const fs::path console = gui_->program().parent_path().parent_path() / "console" / "z512fwtool.exe";
    request.argv = {kWine, console.string()};
    request.argv.insert(request.argv.end(), args.begin(), args.end());
    request.cwd = work_.string();
    request.unset_env = {"Z512_EMULATOR", "Z512_EMULATOR_OUT"};
    request.timeout_seconds = 120;
    return request;
  }
  ProcessResult run_console(const std::vector<std::string>& args) const {
    ProcessResult result = run_wine_process(console_request(args));
    result.out = unix_line_ends(result.out);
    result.err = unix_line_ends(result.err);
    return result;
  }

  // Waits until the request log shows this request, and returns the log; empty when it did not within the time.
  std::string wait_for_request(const std::string& request, int timeout_ms = 60000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
      const std::string log = requests();
      if (contains(log, " " + request + " ")) return log;
      if (std::chrono::steady_clock::now() > deadline) return {};
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }

  // The requests of programming a 20-page image in a session whose read-back succeeds.
  static std::string whole_write_log() {
    return session_open_log() + write_blocks_log(0, 20) + write_info_log() + read_info_log() + session_close_log();
  }

  std::unique_ptr<GuiHarness> other_;
  std::vector<uint8_t> first_image_;   // first.bin: version 1.06 of 1 December 2009
  std::vector<uint8_t> second_image_;  // second.bin: version 1.07 of 15 January 2010
};

TEST_F(DeviceLock, ASecondWindowIsRefusedWhileTheFirstHoldsTheModuleAndConnectsOnceItHasClosed) {
  start(slow_module("firmware.bin", 100));
  open({wine_path(work_ / "first.bin")});
  GuiHarness& second = open_other(work_ / "second.bin");
  connect_ready();
  const std::string connected = requests();
  ASSERT_EQ(connected, kConnectLog);

  // Connected and idle: the second window sends nothing.
  expect_refused(second);
  EXPECT_EQ(requests(), connected);

  // Transferring: the second window is refused while the first programs its image.
  start_update(*gui_);
  ASSERT_GE(wait_progress("Programming flash", 10), 10);
  expect_refused(second);
  EXPECT_FALSE(gui_->enabled(kConnect)) << "the first window's update ended before the refusal was seen";

  expect_box("Firmware update complete.", "Success", "none");
  gui_->sync();
  expect_status(kEnglish.ready, false);
  ModuleState module = module_state();
  EXPECT_EQ(module.log, kConnectLog + whole_write_log() + kDisconnectLog + kConnectLog);
  EXPECT_EQ(module.info, info_line(0x0106, 0x20091201, 20000, crc_of(first_image_), 0));
  EXPECT_TRUE(module.flash == flash_after(firmware_, first_image_, 20));

  // Closed: the module is the second window's, and shows what the first programmed.
  EXPECT_EQ(close_and_wait(), 0);
  const std::string closed = requests();
  expect_connected(second);
  EXPECT_EQ(second.text(kInfoBox),
            module_block(kEnglish) + firmware_block(kEnglish, "12/1/2009", crc_of(first_image_), "OFF", "1.06"));
  EXPECT_EQ(requests(), closed + kConnectLog);
  second.close();
  EXPECT_EQ(second.wait_exit(), 0);
}

TEST_F(DeviceLock, TheConsoleIsRefusedWhileAWindowHoldsTheModuleAndRunsOnceItHasClosed) {
  start(kModule);
  open();
  connect_ready();
  const std::string connected = requests();

  const ProcessResult refused = run_console({"i"});
  ASSERT_FALSE(refused.timed_out);
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_EQ(refused.out, kConsoleBanner);
  EXPECT_EQ(refused.err, "Device is in use by another program\n\nProgram aborted.\n");
  EXPECT_EQ(requests(), connected);

  EXPECT_EQ(close_and_wait(), 0);
  const ProcessResult query = run_console({"i"});
  ASSERT_FALSE(query.timed_out);
  EXPECT_EQ(query.exit_code, 0) << query.err;
  EXPECT_TRUE(contains(query.out, "Firmware found: version 1.05 (20090616), size 20000")) << query.out;
  EXPECT_EQ(query.err, "");
}

// The window in Russian this time: the refusal in its words. The console's transfer lasts seconds (100 ms a request).
TEST_F(DeviceLock, AWindowIsRefusedWhileTheConsoleUpdatesAndConnectsOnceItHasEnded) {
  start(slow_module("firmware.bin", 100));
  GuiHarness& window = open_other(work_ / "second.bin", Language::english, {"/ru"});
  auto update = std::async(std::launch::async, [this] { return run_console({"w", "first.bin", "1"}); });
  const std::string transferring = wait_for_request("write_flash");
  ASSERT_FALSE(transferring.empty()) << "the console did not start programming in time";

  expect_refused(window, kRussian.cannot_connect, kInUseRussian, kRussian.error);
  EXPECT_EQ(update.wait_for(std::chrono::seconds(0)), std::future_status::timeout)
      << "the console ended before the refusal was seen";

  const ProcessResult result = update.get();
  ASSERT_FALSE(result.timed_out);
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_TRUE(contains(result.out, "Firmware successfully updated.\n")) << result.out;
  const std::string log = requests();
  EXPECT_EQ(count(log, " handle_open "), 1) << "only the console opened the module:\n" << log;

  expect_connected(window, kRussian.ready);
  EXPECT_TRUE(contains(window.text(kInfoBox), " 1.06 (")) << window.text(kInfoBox);
  EXPECT_EQ(window.checked(kFastRun), 1);
  window.close();
  EXPECT_EQ(window.wait_exit(), 0);
}

// Killed from outside mid-transfer, the holder cannot let go: the system marks the lock abandoned to the program
// that waits for it, which takes it over and starts afresh. The second window's Connect is waiting for the lock
// (its status line says so, while its window does not answer) when the first window is killed.
TEST_F(DeviceLock, AHolderKilledDuringATransferLeavesTheModuleToTheProgramWaitingForIt) {
  start(slow_module("firmware.bin", 100));
  open({wine_path(work_ / "first.bin")});
  GuiHarness& second = open_other(work_ / "second.bin");
  connect_ready();
  start_update(*gui_);
  ASSERT_GE(wait_progress("Programming flash", 10), 10);

  second.click(kConnect);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  std::string status;
  while ((status = unescape_text(second.command("stored_text " + std::to_string(kStatus)))) != "Connecting..." &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(status, "Connecting...");
  gui_->command("terminate");
  ASSERT_FALSE(gui_->running());

  second.sync();
  ASSERT_EQ(second.box_count(), 0) << "Connect showed a box";
  EXPECT_EQ(second.text(kStatus), kEnglish.ready);
  // The descriptor was never written: the module still describes its old firmware.
  EXPECT_EQ(second.text(kInfoBox),
            module_block(kEnglish) + firmware_block(kEnglish, "6/16/2009", crc_of(firmware_), "OFF"));
  const std::string log = requests();
  EXPECT_EQ(count(log, " handle_open "), 2) << log;
  second.close();
  EXPECT_EQ(second.wait_exit(), 0);
}

// The lines of one module ("universal 3") of a request log, in the order that module served them.
std::string lines_of(const std::string& log, const std::string& module) {
  std::string own;
  for (const std::string& line : log_lines(log)) {
    if (line.compare(0, module.size() + 1, module + " ") == 0) own += line + "\n";
  }
  return own;
}

std::string renamed(std::string log, const std::string& from, const std::string& to) {
  for (std::size_t at = log.find(from); at != std::string::npos; at = log.find(from, at + to.size())) {
    log.replace(at, from.size(), to);
  }
  return log;
}

const std::string kSecondModule = "[module]\ndriver = universal\nslot = 3\nflash = firmware.bin\n";

// Two consoles on two modules: the second updates its module whole while the first is still programming its own,
// a third on the first one's module is refused without sending anything, and each module's log is exactly the
// update of one module.
TEST_F(DeviceLock, TwoConsolesUpdateTwoModulesAtOnceAndAThirdOnATakenModuleIsRefused) {
  start(slow_module("firmware.bin", 100) + kSecondModule);
  auto slow = std::async(std::launch::async,
                         [this] { return run_console({"w", "first.bin", "1", "--module", "vexousbu:5"}); });
  ASSERT_FALSE(wait_for_request("write_flash").empty()) << "the first console did not start programming in time";

  const ProcessResult other = run_console({"w", "second.bin", "0", "--module", "vexousbu:3"});
  ASSERT_FALSE(other.timed_out);
  EXPECT_EQ(other.exit_code, 0) << other.err;
  EXPECT_TRUE(contains(other.out, "Device found in vexousbu slot 3\n")) << other.out;
  EXPECT_TRUE(contains(other.out, "Firmware successfully updated.\n")) << other.out;

  const ProcessResult refused = run_console({"i", "--module", "vexousbu:5"});
  ASSERT_FALSE(refused.timed_out);
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_EQ(refused.out, kConsoleBanner);
  EXPECT_EQ(refused.err, "Device is in use by another program\n\nProgram aborted.\n");
  // The list names the busy module as in use and queries the other one; that is no failure.
  const ProcessResult list = run_console({"l"});
  ASSERT_FALSE(list.timed_out);
  EXPECT_EQ(list.exit_code, 0) << list.err;
  EXPECT_EQ(list.out, kConsoleBanner +
                          "vexousbu:3   device Z512, bootrom 1.00, firmware 1.07 (20100115), size 20000, crc32 = " +
                          hex8(crc_of(second_image_)) + ", mode = 00000000\n"
                          "vexousbu:5   Device is in use by another program\n");
  EXPECT_EQ(slow.wait_for(std::chrono::seconds(0)), std::future_status::timeout)
      << "the first console ended before the others were done";

  const ProcessResult first = slow.get();
  ASSERT_FALSE(first.timed_out);
  EXPECT_EQ(first.exit_code, 0) << first.err;
  EXPECT_TRUE(contains(first.out, "Firmware successfully updated.\n")) << first.out;
  const std::string log = requests();
  const std::string one_update = connect_log() + whole_write_log().substr(session_open_log().size()) + handle_close_log();
  EXPECT_EQ(lines_of(log, "universal 5"), one_update) << log;
  EXPECT_EQ(lines_of(log, "universal 3"),
            renamed(one_update + query_log(), "universal 5 ", "universal 3 ")) << log;
  EXPECT_EQ(count(log, " handle_open "), 3) << "the refused console opened a module:\n" << log;
}

// The window connected to one module (chosen of two) keeps it while the console updates the other; the console on
// the window's module is refused, and the window's module gets nothing from it.
TEST_F(DeviceLock, TheWindowKeepsItsModuleWhileTheConsoleUpdatesAnother) {
  constexpr int kModuleList = 1101;
  constexpr int kOk = 1;
  start(kModule + kSecondModule);
  open();
  gui_->click(kConnect);
  ASSERT_FALSE(gui_->wait_dialog().empty());
  ASSERT_EQ(gui_->dialog_items(kModuleList).size(), 2u);
  gui_->dialog_select(kModuleList, 0);  // vexousbu:3
  gui_->dialog_press(kOk);
  gui_->sync();
  ASSERT_EQ(gui_->box_count(), 0) << "Connect showed a box";
  EXPECT_EQ(gui_->text(kStatus), kEnglish.ready);
  const std::string connected = requests();
  const std::string window_module = lines_of(connected, "universal 3");
  const std::string listed = lines_of(connected, "universal 5");  // found and listed for the chooser

  const ProcessResult update = run_console({"w", "first.bin", "1", "--module", "vexousbu:5"});
  ASSERT_FALSE(update.timed_out);
  EXPECT_EQ(update.exit_code, 0) << update.err;
  EXPECT_TRUE(contains(update.out, "Firmware successfully updated.\n")) << update.out;
  const ProcessResult refused = run_console({"i", "--module", "vexousbu:3"});
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_EQ(refused.err, "Device is in use by another program\n\nProgram aborted.\n");

  const std::string log = requests();
  EXPECT_EQ(lines_of(log, "universal 3"), window_module) << "the window's module was sent something";
  EXPECT_EQ(lines_of(log, "universal 5"),
            listed + connect_log() + whole_write_log().substr(session_open_log().size()) + handle_close_log());
  EXPECT_EQ(module_state().info, info_line(0x0106, 0x20091201, 20000, crc_of(first_image_), 1));
  EXPECT_TRUE(gui_->enabled(kUpdate));
  EXPECT_EQ(close_and_wait(), 0);
}

// A quiet update started while the console programs the module: refused with exit code 1, and nothing sent to
// the module by it, not even an open. The module was found all the same: its report gets the failed line, as
// with /module.
TEST_F(DeviceLock, AQuietUpdateEndsWithOneAndSendsNothingWhileTheConsoleHoldsTheModule) {
  // Slow enough that the console still holds the module when a loaded machine has started the quiet run.
  start(slow_module("firmware.bin", 250));
  auto update = std::async(std::launch::async, [this] { return run_console({"w", "first.bin", "1"}); });
  ASSERT_FALSE(wait_for_request("write_flash").empty()) << "the console did not start programming in time";

  gui_->launch({"/quiet", "/report", "report.jsonl", "second.bin"});
  const GuiHarness::WatchedExit watched = gui_->watch_exit(30000);
  EXPECT_EQ(watched.exit_code, 1);
  EXPECT_TRUE(watched.windows.empty());
  EXPECT_EQ(update.wait_for(std::chrono::seconds(0)), std::future_status::timeout)
      << "the console ended before the quiet run was refused";

  const ProcessResult result = update.get();
  EXPECT_EQ(result.exit_code, 0) << result.err;
  const std::string log = requests();
  EXPECT_EQ(count(log, " handle_open "), 1) << "only the console opened the module:\n" << log;
  EXPECT_EQ(read_text_file(gui_->save_state() / "universal-5.info"),
            info_line(0x0106, 0x20091201, 20000, crc_of(first_image_), 1));
  const std::vector<nlohmann::json> lines = jq_lines(work_ / "report.jsonl");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0]["module"], "vexousbu:5");
  EXPECT_EQ(lines[0]["outcome"], "failed");
  EXPECT_EQ(lines[0]["message"], "Cannot connect: " + kInUse + ".");
  EXPECT_TRUE(lines[0]["before"].is_null()) << lines[0];
}

}  // namespace
