// A user who runs the program, or a one-click updater, from a folder where a web page has dropped files named like
// system DLLs: a DLL is planted beside the program and in its current folder under every name of the Wine
// prefix's system DLLs that Windows may look for there (planted_dlls.h). The program behaves as in a clean folder,
// through start-up, its dialogs and its boxes, and none of the planted DLLs runs in it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "gui_fixture.h"
#include "gui_harness.h"
#include "z512/testing/planted_dlls.h"
#include "z512/testing/process.h"
#include "sample_image.h"
#include "transfer_fixture.h"

namespace {

class PlantedDllFolders : public TransferTest {
 protected:
  void SetUp() override {
    TransferTest::SetUp();
    build_ = wine_build();
    planted_ = std::make_unique<PlantedDlls>(build_, wine_prefix());
    ASSERT_GT(planted_->names().size(), 100u);
    folder_ = work_ / "program";
  }
  // Plants the DLLs beside the programs' copies and in the current folder (the work folder), and copies the
  // production z512fwgui.exe there.
  void plant() {
    planted_->plant(folder_);
    planted_->plant(work_);
    fs::copy_file(gui_->program(), folder_ / "z512fwgui.exe");
  }
  void expect_no_planted_dll_ran() { EXPECT_EQ(planted_->markers(), ""); }

  fs::path build_;
  fs::path folder_;  // the programs' own folder
  std::unique_ptr<PlantedDlls> planted_;
};

// The updater is made there too: the production z512fwpack.exe, copied beside the planted DLLs, packs the image.
TEST_F(PlantedDllFolders, UpdaterPreloadsConnectsBacksUpAndAsksBeforeUpdatingWhileNoneRuns) {
  const std::vector<uint8_t> image = make_sample_image(24576, "0106", "20091201", 2);
  write_file(work_ / "Z512-v106.bin", image);
  start(kModule);
  plant();
  fs::copy_file(build_ / "apps/pack/z512fwpack.exe", folder_ / "z512fwpack.exe");
  const std::string updater = "z512fwgui_106_20091201.exe";
  const ProcessResult packed =
      pack({"Z512-v106.bin", "-o", wine_path(folder_ / updater)}, folder_ / "z512fwpack.exe");
  ASSERT_FALSE(packed.timed_out);
  ASSERT_EQ(packed.exit_code, 0) << packed.err;
  ASSERT_TRUE(fs::exists(folder_ / updater)) << packed.out;

  // Start-up with the preload.
  EXPECT_EQ(open({}, folder_ / updater), kEnglish.title + " (firmware 1.06)");
  EXPECT_EQ(gui_->box_count(), 0);
  EXPECT_EQ(gui_->text(kInfoBox),
            with_digest(preload_text(kEnglish, updater, "12/1/2009", crc_of(image), "1.06", 24576), folder_ / updater));

  // Connect.
  connect_ready();
  const std::string connected =
      module_block(kEnglish) + firmware_block(kEnglish, "6/16/2009", crc_of(firmware_), kEnglish.off);
  EXPECT_EQ(gui_->text(kInfoBox), connected);

  // Backup through the save dialog.
  fs::create_directories(work_ / "saved");
  gui_->click(kBackup);
  EXPECT_EQ(gui_->wait_file_dialog(), "Save As");
  EXPECT_EQ(gui_->file_name(), "Z512_105_20090616.bin");
  gui_->choose_file(work_ / "saved" / "backup.bin");
  expect_box("Firmware backup complete.", "Success", "none");
  gui_->sync();
  expect_status(kEnglish.ready, false);
  EXPECT_TRUE(read_binary_file(work_ / "saved" / "backup.bin") == firmware_);

  // Update's confirmation, cancelled.
  gui_->click(kUpdate);
  const MessageBoxSeen confirmation = gui_->wait_box();
  EXPECT_EQ(confirmation.caption, "Commence flash update?");
  EXPECT_EQ(confirmation.text, TransferTest::confirmation("1.06", "12/1/2009", 24576, crc_of(image)));
  gui_->press(2);
  gui_->sync();
  EXPECT_EQ(gui_->box_count(), 0);
  expect_status(kAbortedText, true);
  EXPECT_EQ(gui_->text(kInfoBox), connected);

  EXPECT_EQ(requests(), kConnectLog + session_open_log() + read_blocks_log(20000, 0, 20) + session_close_log());
  EXPECT_EQ(close_and_wait(), 0);
  expect_no_planted_dll_ran();
}

TEST_F(PlantedDllFolders, PlainProgramConnectsOpensTheUpdateDialogAndShowsItsHelpWhileNoneRuns) {
  start(kModule);
  plant();
  const fs::path program = folder_ / "z512fwgui.exe";

  EXPECT_EQ(open({}, program), kEnglish.title);
  EXPECT_EQ(gui_->box_count(), 0);
  connect_ready();
  EXPECT_EQ(gui_->text(kInfoBox),
            module_block(kEnglish) + firmware_block(kEnglish, "6/16/2009", crc_of(firmware_), kEnglish.off));

  // Update's open dialog, shown on the current folder full of planted DLLs, then cancelled.
  gui_->click(kUpdate);
  EXPECT_EQ(gui_->wait_file_dialog(), "Open");
  gui_->type_file_name(wine_path(work_) + "\\");
  gui_->accept_file_dialog();
  gui_->cancel_file_dialog();
  gui_->sync();
  EXPECT_EQ(gui_->box_count(), 0);
  expect_status(kEnglish.ready, false);
  expect_idle(true, true);
  EXPECT_EQ(requests(), kConnectLog);
  EXPECT_EQ(close_and_wait(), 0);

  // The help box of /?.
  gui_->launch({"/?"}, program);
  const MessageBoxSeen box = gui_->wait_box();
  EXPECT_EQ(box.owner, "none");
  EXPECT_EQ(box.caption, "Help");
  EXPECT_EQ(box.text, kHelpText);
  EXPECT_EQ(gui_->windows().size(), 1u) << "a window besides the help box";
  gui_->press(1);
  EXPECT_EQ(gui_->wait_exit(), 0);
  expect_no_planted_dll_ran();
}

}  // namespace
