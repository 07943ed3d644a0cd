// Closing the window while a transfer's outcome box is up: the box stays until it is answered, the module then gets
// nothing but what closing the window sends (the session's and the handle's close, when a module is still
// connected), and the program ends with exit code 0. Each case reaches the box on purpose: a slow module, a fault on
// the last block or none, and the close posted only once the box is there.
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

enum class Command { backup, update };

struct CrossingCase {
  const char* label;
  Command command;
  std::string fault;  // scenario lines added to a slow kModule
  bool cancel;        // the user presses Cancel during the transfer, so the box is the abort's
  std::string text, caption, icon;
  // The transfer's requests up to the box, for a transfer that moved this many blocks.
  std::string (*log_at_box)(int blocks);
  bool connected_at_box;  // the module is still connected while the box is up
};
void PrintTo(const CrossingCase& c, std::ostream* os) {
  *os << c.label;
}

class CloseAfterOutcome : public TransferTest, public testing::WithParamInterface<CrossingCase> {
 protected:
  // Starts the command up to its transfer: the save dialog, or the open dialog and the confirmation.
  void start_transfer(Command command, const fs::path& update_image) {
    if (command == Command::backup) {
      gui_->click(kBackup);
      ASSERT_EQ(gui_->wait_file_dialog(), "Save As");
      gui_->choose_file(work_ / "saved.bin");
      return;
    }
    gui_->click(kUpdate);
    ASSERT_EQ(gui_->wait_file_dialog(), "Open");
    gui_->choose_file(update_image);
    const MessageBoxSeen confirmation = gui_->wait_box();
    ASSERT_EQ(confirmation.caption, "Commence flash update?");
    gui_->press(1);
  }
};

TEST_P(CloseAfterOutcome, KeepsTheBoxThenSendsOnlyTheCloseAndEnds) {
  const auto& c = GetParam();
  // An abort needs a transfer long enough to press Cancel in: 256 pages.
  const auto image = make_sample_image(c.cancel ? 262144 : 20000, "0106", "20091201");
  write_file(work_ / "new.bin", image);
  start(slow_module("firmware.bin", c.cancel ? 20 : 10) + c.fault);
  open();
  connect_ready();
  start_transfer(c.command, work_ / "new.bin");
  if (c.cancel) {
    ASSERT_GE(wait_progress(c.command == Command::backup ? "Reading flash" : "Programming flash", 5), 5);
    gui_->click(kCancel);
  }

  const MessageBoxSeen box = gui_->wait_box();
  EXPECT_EQ(box.owner, "main");
  EXPECT_EQ(box.text, c.text);
  EXPECT_EQ(box.caption, c.caption);
  EXPECT_EQ(box.icon, c.icon);
  ASSERT_EQ(box.buttons.size(), 1u);
  const std::string at_box = requests();
  const int blocks = count_requests(at_box, c.command == Command::backup ? "read_flash" : "write_flash");
  ASSERT_EQ(at_box, kConnectLog + c.log_at_box(blocks));

  gui_->close();
  gui_->sync();  // the close has been handled while the box is up
  EXPECT_EQ(gui_->box_count(), 1) << "the outcome box went with the close";
  gui_->press(box.buttons[0].first);
  EXPECT_EQ(gui_->wait_exit(), 0);
  EXPECT_EQ(requests(), at_box + (c.connected_at_box ? kDisconnectLog : ""));
  if (c.text == "Firmware backup complete.") {
    EXPECT_TRUE(read_binary_file(work_ / "saved.bin") == firmware_);
  }
}

std::string whole_read(int) {
  return session_open_log() + read_blocks_log(20000, 0, 20) + session_close_log();
}
std::string last_block_read_short(int) {
  return session_open_log() + read_blocks_log(20000, 0, 19) + read_blocks_log(20000, 19, 20, "short") +
         session_close_log() + kDisconnectLog;
}
std::string whole_write(int) {
  return session_open_log() + write_blocks_log(0, 20) + write_info_log() + read_info_log() + session_close_log();
}
std::string last_page_written_short(int) {
  return session_open_log() + write_blocks_log(0, 19) + write_blocks_log(19, 20, "short") + session_close_log() +
         kDisconnectLog;
}
std::string write_aborted(int pages) {
  return session_open_log() + write_blocks_log(0, static_cast<uint32_t>(pages)) + session_close_log();
}

INSTANTIATE_TEST_SUITE_P(
    CloseAfterOutcome, CloseAfterOutcome,
    testing::Values(
        CrossingCase{"backup_complete", Command::backup, "", false, "Firmware backup complete.", "Success", "none",
                     whole_read, true},
        CrossingCase{"backup_last_block_fails", Command::backup, "fault = short read_flash 20\n", false,
                     "Error reading FLASH: Device IOCTL error.", "Error", "error", last_block_read_short, false},
        CrossingCase{"update_complete", Command::update, "", false, "Firmware update complete.", "Success", "none",
                     whole_write, true},
        CrossingCase{"update_last_page_fails", Command::update, "fault = short write_flash 20\n", false,
                     "Error writing FLASH: Device IOCTL error." + kPartlyWrittenNote, "Error", "error",
                     last_page_written_short, false},
        CrossingCase{"update_aborted", Command::update, "", true, kAbortedPartlyWrittenText, "Cancelled", "warning",
                     write_aborted, true}),
    [](const auto& case_info) { return std::string(case_info.param.label); });

// Connect's failure box reports no change to the module and goes with the window; nothing is sent after it.
class CloseAfterConnect : public TransferTest {};

TEST_F(CloseAfterConnect, FailureBoxClosesWithTheWindow) {
  start(kModule + "fault = fail session_open 1\n");
  open();
  gui_->click(kConnect);
  const MessageBoxSeen box = gui_->wait_box();
  EXPECT_EQ(box.text, "Cannot open bootrom session: Device I/O error.");
  const std::string at_box = requests();
  gui_->close();
  EXPECT_EQ(gui_->wait_exit(), 0);
  EXPECT_EQ(requests(), at_box);
}

}  // namespace
