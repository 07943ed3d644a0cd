// Backup as a user runs it: the save dialog with its proposed name and folder, the transfer with its progress and
// abort, and what the window, the module and the saved file show after each outcome.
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

const std::string& kAborted = kAbortedText;
const std::string kOverwrite = "File already exists.\nDo you want to replace it?";

class Backup : public TransferTest {
 protected:
  void SetUp() override {
    TransferTest::SetUp();
    saved_ = work_ / "saved";
    fs::create_directories(saved_);
  }
  // Presses Backup and saves into path through the save dialog.
  void backup_into(const fs::path& path) {
    gui_->click(kBackup);
    EXPECT_EQ(gui_->wait_file_dialog(), "Save As");
    gui_->choose_file(path);
  }
  // Answers the save dialog's question whether to replace the file (6: Yes, 7: No).
  void answer_overwrite(int button) {
    const MessageBoxSeen prompt = gui_->wait_box();
    EXPECT_EQ(prompt.owner, "file");
    EXPECT_EQ(prompt.text, kOverwrite);
    ASSERT_EQ(prompt.buttons.size(), 2u);
    EXPECT_EQ(prompt.buttons[0].first, 6);
    EXPECT_EQ(prompt.buttons[1].first, 7);
    gui_->press(button);
  }
  // The connected module's information, as Connect shows it for kModule.
  std::string connected_info() const {
    return module_block(kEnglish) + firmware_block(kEnglish, "6/16/2009", crc_of(firmware_), kEnglish.off);
  }
  // The requests of a whole read of the 20000-byte firmware of kModule in its own session.
  static std::string whole_read_log() {
    return session_open_log() + read_blocks_log(20000, 0, 20) + session_close_log();
  }

  fs::path saved_;  // the folder that the tests save into
};

// ---------------------------------------------------------------------------------------------------------------
// The save dialog

// The first Backup proposes the default name alone; the next one proposes the folder of that save with the new
// firmware's name, even after an open dialog elsewhere has made Wine remember another folder.
TEST_F(Backup, ProposesTheDefaultNameThenTheLastFolderWithTheNewName) {
  const auto newer = make_sample_image(20000, "0106", "20091201", 3);
  fs::create_directories(work_ / "images");
  write_file(work_ / "images" / "new.bin", newer);
  start(kModule);
  open();
  connect_ready();

  gui_->click(kBackup);
  EXPECT_EQ(gui_->wait_file_dialog(), "Save As");
  EXPECT_EQ(gui_->file_name(), "Z512_105_20090616.bin");
  gui_->choose_file(saved_ / "first.bin");
  expect_box("Firmware backup complete.", "Success", "none");
  gui_->sync();
  expect_status(kEnglish.ready, false);
  expect_idle(true, true);
  EXPECT_TRUE(read_binary_file(saved_ / "first.bin") == firmware_);

  gui_->click(kUpdate);
  gui_->wait_file_dialog();
  gui_->choose_file(work_ / "images" / "new.bin");
  expect_box("Ready to upload the following firmware:\r\n  Version 1.06 (12/1/2009), 20000 bytes.\r\n  CRC32 = " +
                 hex8(crc_of(newer)) + ", FastRun OFF\r\n",
             "Commence flash update?", "question");
  expect_box("Firmware update complete.", "Success", "none");
  gui_->sync();

  gui_->click(kBackup);
  gui_->wait_file_dialog();
  EXPECT_EQ(gui_->file_name(), "Z512_106_20091201.bin");
  gui_->accept_file_dialog();
  gui_->wait_file_dialog_gone();
  expect_box("Firmware backup complete.", "Success", "none");
  EXPECT_EQ(files_in(saved_), (std::vector<std::string>{"Z512_106_20091201.bin", "first.bin"}));
  EXPECT_TRUE(read_binary_file(saved_ / "Z512_106_20091201.bin") == newer);
  EXPECT_EQ(files_in(work_ / "images"), std::vector<std::string>{"new.bin"});
  EXPECT_EQ(close_and_wait(), 0);
}

TEST_F(Backup, AsksBeforeReplacingAFileAndKeepsItWhenTheAnswerIsNo) {
  const std::vector<uint8_t> earlier = {'e', 'a', 'r', 'l', 'i', 'e', 'r'};
  write_file(saved_ / "backup.bin", earlier);
  start(kModule);
  open();
  connect_ready();
  gui_->click(kBackup);
  gui_->wait_file_dialog();
  gui_->type_file_name(wine_path(saved_ / "backup.bin"));
  gui_->accept_file_dialog();
  answer_overwrite(7);
  // Back in the save dialog; nothing has been read or written.
  EXPECT_EQ(gui_->file_name(), wine_path(saved_ / "backup.bin"));
  EXPECT_TRUE(read_binary_file(saved_ / "backup.bin") == earlier);
  EXPECT_EQ(requests(), kConnectLog);

  gui_->accept_file_dialog();
  answer_overwrite(6);
  gui_->wait_file_dialog_gone();
  expect_box("Firmware backup complete.", "Success", "none");
  EXPECT_EQ(files_in(saved_), std::vector<std::string>{"backup.bin"});
  EXPECT_TRUE(read_binary_file(saved_ / "backup.bin") == firmware_);
  EXPECT_EQ(requests(), kConnectLog + whole_read_log());
}

TEST_F(Backup, CancelledSaveDialogEndsTheCommandSilently) {
  start(kModule);
  open();
  connect_ready();
  gui_->click(kBackup);
  gui_->wait_file_dialog();
  gui_->cancel_file_dialog();
  gui_->sync();
  EXPECT_EQ(gui_->box_count(), 0);
  expect_status(kEnglish.ready, false);
  expect_idle(true, true);
  EXPECT_EQ(gui_->text(kInfoBox), connected_info());
  EXPECT_TRUE(files_in(saved_).empty());
  EXPECT_EQ(requests(), kConnectLog);
}

// The save dialog itself refuses a folder that does not exist and stays open; the program sees nothing of it.
TEST_F(Backup, SaveDialogRefusesAFolderThatDoesNotExist) {
  start(kModule);
  open();
  connect_ready();
  gui_->click(kBackup);
  gui_->wait_file_dialog();
  gui_->type_file_name(wine_path(work_ / "nowhere" / "backup.bin"));
  gui_->accept_file_dialog();
  const MessageBoxSeen complaint = gui_->wait_box();
  EXPECT_EQ(complaint.owner, "file") << complaint.text;
  gui_->press(1);
  EXPECT_EQ(gui_->wait_file_dialog(2000), "Save As");
  gui_->cancel_file_dialog();
  gui_->sync();
  EXPECT_EQ(gui_->box_count(), 0);
  expect_status(kEnglish.ready, false);
  EXPECT_FALSE(fs::exists(work_ / "nowhere"));
  EXPECT_EQ(requests(), kConnectLog);
}

// A Connect that finds no firmware leaves Backup enabled from before (Connect enables it only for firmware, and
// leaves it otherwise); pressing it then does nothing at all. The module is swapped for one without firmware
// between the two Connects, as a user re-plugs.
TEST_F(Backup, DoesNothingWhenTheModuleNoLongerReportsFirmware) {
  start(kModule);
  open();
  connect_ready();
  ASSERT_TRUE(gui_->enabled(kBackup));
  gui_->load_scenario(kModule.substr(0, kModule.find("flash =")));
  connect_ready();
  EXPECT_EQ(gui_->text(kInfoBox), module_block(kEnglish) + "\r\nNo firmware found on device.");
  const std::string log = requests();

  ASSERT_TRUE(gui_->enabled(kBackup));
  gui_->click(kBackup);
  gui_->sync();
  EXPECT_EQ(gui_->windows().size(), 1u) << "a dialog or box opened";
  expect_status(kEnglish.ready, false);
  expect_idle(true, true);
  EXPECT_EQ(requests(), log);
}

// ---------------------------------------------------------------------------------------------------------------
// Saves that fail. The tests run as root, for whom a folder without write permission is still writable; what
// really cannot be written is a target that is a folder (typed without its extension, which the save dialog adds:
// typed whole, the dialog would open the folder), and a file that another program holds open for writing. Both
// fail when the complete temporary file is put in place of the target: "Cannot open file", the earlier folder or
// file as it was, and no temporary file left behind.

enum class SaveTarget { folder, held_file };

struct SaveFailureCase {
  const char* label;
  SaveTarget target;
};
void PrintTo(const SaveFailureCase& c, std::ostream* os) {
  *os << c.label;
}

class BackupSaveFailure : public Backup, public testing::WithParamInterface<SaveFailureCase> {};

TEST_P(BackupSaveFailure, ReportsCannotOpenFileKeepsTheTargetAndTheConnection) {
  const std::vector<uint8_t> earlier = {'e', 'a', 'r', 'l', 'i', 'e', 'r'};
  const bool folder = GetParam().target == SaveTarget::folder;
  const fs::path target = saved_ / (folder ? "folder.bin" : "backup.bin");
  if (folder) {
    fs::create_directories(target);
  } else {
    write_file(target, earlier);
  }
  start(kModule);
  open();
  connect_ready();
  if (!folder) gui_->hold_file(target);

  gui_->click(kBackup);
  gui_->wait_file_dialog();
  gui_->type_file_name(wine_path(folder ? saved_ / "folder" : target));
  gui_->accept_file_dialog();
  answer_overwrite(6);
  gui_->wait_file_dialog_gone();
  expect_error_box("Error writing file: Cannot open file.");
  gui_->sync();
  expect_status("Error writing file", true);
  expect_idle(true, true);
  EXPECT_EQ(gui_->text(kInfoBox), connected_info());
  EXPECT_EQ(requests(), kConnectLog + whole_read_log());

  if (!folder) gui_->release_file();
  EXPECT_EQ(files_in(saved_), std::vector<std::string>{target.filename().string()});
  if (folder) {
    EXPECT_TRUE(fs::is_directory(target));
    EXPECT_TRUE(fs::is_empty(target));
  } else {
    EXPECT_TRUE(read_binary_file(target) == earlier);
  }

  // Still connected: the next Backup works.
  backup_into(saved_ / "next.bin");
  expect_box("Firmware backup complete.", "Success", "none");
  EXPECT_TRUE(read_binary_file(saved_ / "next.bin") == firmware_);
}

INSTANTIATE_TEST_SUITE_P(Backup, BackupSaveFailure,
                         testing::Values(SaveFailureCase{"target_is_a_folder", SaveTarget::folder},
                                         SaveFailureCase{"target_held_open_by_another_program", SaveTarget::held_file}),
                         [](const auto& case_info) { return std::string(case_info.param.label); });

// ---------------------------------------------------------------------------------------------------------------
// The module fails during the read: every such failure disconnects, and nothing is saved.

struct ReadFailureCase {
  const char* label;
  std::string scenario;  // added to kModule: firmware.bin of 20000 bytes, 20 blocks, the last one of 544 bytes
  std::string headline;
  std::string reason;
  std::string log;  // what the command sends after Connect's requests, its disconnect included
};
void PrintTo(const ReadFailureCase& c, std::ostream* os) {
  *os << c.label;
}

class BackupReadFailure : public Backup, public testing::WithParamInterface<ReadFailureCase> {};

TEST_P(BackupReadFailure, ReportsTheReasonDisconnectsAndSavesNothing) {
  const auto& c = GetParam();
  start(kModule + c.scenario);
  open();
  connect_ready();
  gui_->click(kFastRun);  // the user's choice, which the disconnect keeps
  backup_into(saved_ / "backup.bin");
  expect_error_box(c.headline + ": " + c.reason + ".");
  gui_->sync();
  expect_status(c.headline, true);
  EXPECT_EQ(gui_->text(kInfoBox), "Device disconnected.");
  expect_idle(false, true);
  EXPECT_EQ(gui_->checked(kFastRun), 1);
  EXPECT_TRUE(files_in(saved_).empty());
  EXPECT_EQ(requests(), kConnectLog + c.log);
  EXPECT_EQ(close_and_wait(), 0);
  EXPECT_EQ(open_handles(requests()), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Backup, BackupReadFailure,
    testing::Values(
        // Connect opened the first session; the Backup's is the second.
        ReadFailureCase{"session_open_fails", "fault = fail session_open 2\n", "Cannot open bootrom session",
                        "Device I/O error", session_open_log("fail") + kDisconnectLog},
        ReadFailureCase{
            "first_block_refused", "fault = refuse read_flash 1\n", "Error reading FLASH", "Device I/O error",
            session_open_log() + read_blocks_log(20000, 0, 1, "refuse") + session_close_log() + kDisconnectLog},
        ReadFailureCase{"middle_block_cut_short", "fault = short read_flash 10\n", "Error reading FLASH",
                        "Device IOCTL error",
                        session_open_log() + read_blocks_log(20000, 0, 9) + read_blocks_log(20000, 9, 10, "short") +
                            session_close_log() + kDisconnectLog},
        // The request timeout of 2000 ms runs out here.
        ReadFailureCase{"last_block_hangs", "fault = hang read_flash 20\n", "Error reading FLASH", "Device I/O timeout",
                        session_open_log() + read_blocks_log(20000, 0, 19) + read_blocks_log(20000, 19, 20, "hang") +
                            session_close_log() + kDisconnectLog},
        ReadFailureCase{"unplugged_at_a_middle_block", "fault = unplug read_flash 10\n", "Error reading FLASH",
                        "Device I/O error",
                        session_open_log() + read_blocks_log(20000, 0, 9) + read_blocks_log(20000, 9, 10, "unplug") +
                            session_close_log("unplug") + session_close_log("unplug") + handle_close_log()},
        // The flash no longer matches the descriptor that Connect read.
        ReadFailureCase{"flash_differs_from_the_descriptor", "descriptor = 0x0105 0x20090616 20000 0x12345678 0\n",
                        "Error reading FLASH", "CRC error",
                        session_open_log() + read_blocks_log(20000, 0, 20) + session_close_log() + kDisconnectLog}),
    [](const auto& case_info) { return std::string(case_info.param.label); });

// ---------------------------------------------------------------------------------------------------------------
// The user stops a running read: 256 blocks of 20 ms each.

enum class AbortBy { cancel_button, escape_in_the_dialog, escape_in_the_info_box };

struct AbortCase {
  const char* label;
  AbortBy by;
};
void PrintTo(const AbortCase& c, std::ostream* os) {
  *os << c.label;
}

class BackupAbort : public Backup, public testing::WithParamInterface<AbortCase> {};

TEST_P(BackupAbort, StopsAtTheNextBlockAndKeepsTheModuleConnected) {
  write_file(work_ / "big.bin", make_sample_image(262144, "0105", "20090616"));
  start(slow_module("big.bin", 20));
  open();
  connect_ready();
  const std::string info = gui_->text(kInfoBox);
  backup_into(saved_ / "backup.bin");
  ASSERT_GE(wait_progress("Reading flash", 5), 5);
  expect_busy();
  switch (GetParam().by) {
    case AbortBy::cancel_button:
      gui_->click(kCancel);
      break;
    case AbortBy::escape_in_the_dialog:
      gui_->key("escape", 0);
      break;
    case AbortBy::escape_in_the_info_box:
      gui_->key("escape", kInfoBox);
      break;
  }
  wait_abort_box();
  // No block after the one whose percentage the status line still shows, and only the session's close.
  const std::string log = requests();
  const int blocks = count_requests(log, "read_flash");
  EXPECT_GT(blocks, 0);
  EXPECT_LT(blocks, 256);
  EXPECT_EQ(log, kConnectLog + session_open_log() + read_blocks_log(262144, 0, blocks) + session_close_log());
  EXPECT_EQ(gui_->text(kStatus), progress_text("Reading flash", blocks * kPage, 262144));
  expect_busy();
  gui_->press(1);
  gui_->sync();
  expect_status(kAborted, true);
  expect_idle(true, true);
  EXPECT_EQ(gui_->text(kInfoBox), info);
  EXPECT_TRUE(files_in(saved_).empty());
  EXPECT_EQ(requests(), log);
  EXPECT_EQ(close_and_wait(), 0);
}

INSTANTIATE_TEST_SUITE_P(Backup, BackupAbort,
                         testing::Values(AbortCase{"cancel_button", AbortBy::cancel_button},
                                         AbortCase{"escape_in_the_dialog", AbortBy::escape_in_the_dialog},
                                         AbortCase{"escape_in_the_info_box", AbortBy::escape_in_the_info_box}),
                         [](const auto& case_info) { return std::string(case_info.param.label); });

// Closing the window asks for an abort as Cancel does; the command ends without further boxes, and the device is
// closed only after the read has returned: the last block and the session's close come before the handle's close.
TEST_F(Backup, ClosingTheWindowDuringTheReadStopsAtTheNextBlockAndEndsTheProgram) {
  write_file(work_ / "big.bin", make_sample_image(262144, "0105", "20090616"));
  start(slow_module("big.bin", 20));
  open();
  connect_ready();
  backup_into(saved_ / "backup.bin");
  ASSERT_GE(wait_progress("Reading flash", 5), 5);
  gui_->close();
  EXPECT_EQ(gui_->wait_exit(), 0);
  const std::string log = requests();
  const int blocks = count_requests(log, "read_flash");
  EXPECT_LT(blocks, 256);
  EXPECT_EQ(log, kConnectLog + session_open_log() + read_blocks_log(262144, 0, blocks) + session_close_log() +
                     kDisconnectLog);
  EXPECT_TRUE(files_in(saved_).empty());
}

}  // namespace
