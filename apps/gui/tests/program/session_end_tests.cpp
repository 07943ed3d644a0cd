// The end of the user's session (a logoff or shutdown) as Windows announces it to the main window: refused while
// a Backup or Update transfer runs and only then, whatever way the transfer ends; and when the session ends all
// the same, the transfer stops at its next block, the session with the module is closed and the program ends.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "gui_fixture.h"
#include "gui_harness.h"
#include "sample_image.h"
#include "transfer_fixture.h"

namespace {

constexpr uint32_t kBigSize = 262144;  // 256 blocks of 20 ms each

enum class Kind { backup, update };
enum class Outcome { completes, cancelled, fails };
void PrintTo(Kind kind, std::ostream* os) {
  *os << (kind == Kind::backup ? "backup" : "update");
}

class SessionEnd : public TransferTest {
 protected:
  void SetUp() override {
    TransferTest::SetUp();
    big_ = make_sample_image(kBigSize, "0106", "20091201", 3);
    write_file(work_ / "big.bin", big_);
    fs::create_directories(work_ / "saved");
  }
  // Connects to a module that takes 20 ms a request, asking whether the session may end before and after, and
  // starts a transfer of 256 blocks: a Backup of big.bin from the module, or an Update with big.bin.
  void start_transfer(Kind kind, const std::string& fault = "") {
    start(slow_module(kind == Kind::backup ? "big.bin" : "firmware.bin", 20) + fault);
    open();
    EXPECT_TRUE(gui_->query_end_session()) << "idle, before Connect";
    connect_ready();
    EXPECT_TRUE(gui_->query_end_session()) << "idle, connected";
    if (kind == Kind::backup) {
      gui_->click(kBackup);
      EXPECT_EQ(gui_->wait_file_dialog(), "Save As");
      gui_->choose_file(work_ / "saved" / "backup.bin");
    } else {
      gui_->click(kUpdate);
      EXPECT_EQ(gui_->wait_file_dialog(), "Open");
      gui_->choose_file(work_ / "big.bin");
      const MessageBoxSeen question = gui_->wait_box();
      EXPECT_EQ(question.caption, "Commence flash update?");
      // Busy, but nothing is being transferred yet.
      EXPECT_TRUE(gui_->query_end_session()) << "while the confirmation is asked";
      gui_->press(1);
    }
    ASSERT_GE(wait_progress(label(kind), 5), 5);
  }
  static std::string label(Kind kind) { return kind == Kind::backup ? "Reading flash" : "Programming flash"; }
  static std::string request(Kind kind) { return kind == Kind::backup ? "read_flash" : "write_flash"; }
  // The requests of a transfer that stopped after blocks blocks, with its session.
  static std::string transfer_log(Kind kind, int blocks) {
    return session_open_log() +
           (kind == Kind::backup ? read_blocks_log(kBigSize, 0, static_cast<uint32_t>(blocks))
                                 : write_blocks_log(0, static_cast<uint32_t>(blocks))) +
           session_close_log();
  }

  std::vector<uint8_t> big_;
};

// ---------------------------------------------------------------------------------------------------------------
// Refused while a transfer runs, and only then

struct RefusalCase {
  const char* label;
  Kind kind;
  Outcome outcome;
  std::string fault;
  std::string box_text;  // the box that reports the outcome
};
void PrintTo(const RefusalCase& c, std::ostream* os) {
  *os << c.label;
}

class SessionEndRefused : public SessionEnd, public testing::WithParamInterface<RefusalCase> {};

TEST_P(SessionEndRefused, WhileTheTransferRunsWhichThenEndsAsUsual) {
  const RefusalCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(start_transfer(c.kind, c.fault));
  EXPECT_FALSE(gui_->query_end_session()) << "during the transfer";
  EXPECT_FALSE(gui_->query_end_session()) << "asked again";
  expect_busy();
  if (c.outcome == Outcome::cancelled) gui_->click(kCancel);

  const MessageBoxSeen box = gui_->wait_box(30000);
  EXPECT_EQ(box.text, c.box_text);
  // The transfer is over once its outcome is shown.
  EXPECT_TRUE(gui_->query_end_session()) << "while the outcome is shown";
  gui_->press(1);
  gui_->sync();
  EXPECT_EQ(gui_->box_count(), 0);
  EXPECT_TRUE(gui_->query_end_session()) << "idle, after the transfer";

  const ModuleState module = module_state();
  const int blocks = count_requests(module.log, request(c.kind));
  if (c.outcome == Outcome::completes) {
    EXPECT_EQ(blocks, 256);
    if (c.kind == Kind::backup) {
      EXPECT_TRUE(read_binary_file(work_ / "saved" / "backup.bin") == big_);
    } else {
      EXPECT_EQ(module.info, info_line(0x0106, 0x20091201, kBigSize, crc_of(big_), 0));
      EXPECT_TRUE(module.flash == big_);
    }
  } else {
    EXPECT_LT(blocks, 256);
    EXPECT_TRUE(files_in(work_ / "saved").empty());
  }
  EXPECT_EQ(close_and_wait(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Gui, SessionEndRefused,
    testing::Values(RefusalCase{"backup_completes", Kind::backup, Outcome::completes, "", "Firmware backup complete."},
                    RefusalCase{"update_completes", Kind::update, Outcome::completes, "", "Firmware update complete."},
                    RefusalCase{"backup_cancelled", Kind::backup, Outcome::cancelled, "", kAbortedText},
                    RefusalCase{"update_fails", Kind::update, Outcome::fails, "fault = fail write_flash 128\n",
                                "Error writing FLASH: Device I/O error." + kPartlyWrittenNote}),
    [](const auto& case_info) { return std::string(case_info.param.label); });

// The transfer's end is undone on the way that never opens a session, too.
TEST_F(SessionEnd, IsAllowedAgainWhenTheSessionWithTheModuleCannotBeOpened) {
  start(slow_module("firmware.bin", 20) + "fault = fail session_open 2\n");
  open();
  connect_ready();
  gui_->click(kUpdate);
  EXPECT_EQ(gui_->wait_file_dialog(), "Open");
  gui_->choose_file(work_ / "big.bin");
  gui_->wait_box();
  gui_->press(1);
  const MessageBoxSeen box = gui_->wait_box();
  EXPECT_EQ(box.text, "Cannot open bootrom session: Device I/O error.");
  EXPECT_TRUE(gui_->query_end_session());
  gui_->press(1);
  EXPECT_EQ(close_and_wait(), 0);
}

// ---------------------------------------------------------------------------------------------------------------
// The session ends all the same

class SessionEndForced : public SessionEnd, public testing::WithParamInterface<Kind> {};

TEST_P(SessionEndForced, StopsTheTransferAtTheNextBlockClosesTheSessionAndEndsWithoutBoxes) {
  const Kind kind = GetParam();
  ASSERT_NO_FATAL_FAILURE(start_transfer(kind));
  // A session end that was called off changes nothing: the transfer goes on.
  gui_->end_session(false);
  const int shown = wait_progress(label(kind), 5);
  ASSERT_GE(wait_progress(label(kind), shown + 2), shown + 2);
  EXPECT_EQ(gui_->box_count(), 0);

  gui_->end_session(true);
  EXPECT_EQ(gui_->wait_exit(), 0);
  const ModuleState module = module_state();
  const int blocks = count_requests(module.log, request(kind));
  EXPECT_GT(blocks, 0);
  EXPECT_LT(blocks, 256);
  // Nothing after the last block but the session's close, then the device's.
  EXPECT_EQ(module.log, kConnectLog + transfer_log(kind, blocks) + kDisconnectLog);
  EXPECT_TRUE(files_in(work_ / "saved").empty());
  if (kind == Kind::update) {
    EXPECT_EQ(module.info, info_line(0x0105, 0x20090616, 20000, crc_of(firmware_), 0));
  }
}

INSTANTIATE_TEST_SUITE_P(Gui, SessionEndForced, testing::Values(Kind::backup, Kind::update), [](const auto& case_info) {
  return std::string(case_info.param == Kind::backup ? "backup" : "update");
});

// Outside transfers the program lets the session end and carries on as before.
TEST_F(SessionEnd, EndingWhileIdleChangesNothing) {
  start(kModule);
  open();
  connect_ready();
  gui_->end_session(true);
  EXPECT_TRUE(gui_->running());
  EXPECT_TRUE(gui_->enabled(kBackup));
  EXPECT_EQ(gui_->box_count(), 0);
  EXPECT_EQ(close_and_wait(), 0);
}

}  // namespace
