// The keyboard: Escape and Enter while idle do nothing, in the dialog and in the information box; Tab walks the
// enabled buttons and the information box but not the check box; Enter presses the button that Tab reached.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "gui_fixture.h"
#include "gui_harness.h"

namespace {

TEST_F(GuiProgram, EscapeWhileIdleDoesNothingInTheDialogNorInTheInfoBox) {
  start(kModule);
  open();
  connect_ready();
  const std::string info = gui_->text(kInfoBox);
  gui_->key("escape", 0);
  gui_->key("escape", kInfoBox);
  gui_->key_to_focus("escape");
  gui_->sync();
  EXPECT_TRUE(gui_->running());
  EXPECT_EQ(gui_->box_count(), 0);
  EXPECT_EQ(gui_->text(kInfoBox), info);
  EXPECT_EQ(gui_->text(kStatus), kEnglish.ready);
  EXPECT_TRUE(gui_->enabled(kBackup));
  // The window still works.
  connect_ready();
}

TEST_F(GuiProgram, EnterInTheInfoBoxDoesNothing) {
  start();
  open();
  EXPECT_EQ(gui_->focus(), kConnect);
  gui_->key_to_focus("tab");
  gui_->sync();
  ASSERT_EQ(gui_->focus(), kInfoBox);
  gui_->key_to_focus("return");
  gui_->key("return", kInfoBox);
  gui_->sync();
  EXPECT_EQ(gui_->box_count(), 0);
  EXPECT_EQ(gui_->text(kStatus), kEnglish.prompt);
  EXPECT_TRUE(gui_->running());
}

// The program puts the focus on Connect itself, which makes no button the default one: Enter does nothing then.
TEST_F(GuiProgram, EnterRightAfterTheStartDoesNothing) {
  start();
  open();
  ASSERT_EQ(gui_->focus(), kConnect);
  gui_->key_to_focus("return");
  gui_->key("return", 0);
  gui_->sync();
  EXPECT_EQ(gui_->box_count(), 0);
  EXPECT_EQ(gui_->text(kStatus), kEnglish.prompt);
}

// A push button that the keyboard moved the focus to is pressed by Enter.
TEST_F(GuiProgram, EnterOnAPushButtonReachedWithTabPressesIt) {
  start();
  open();
  gui_->key_to_focus("tab");
  gui_->sync();
  ASSERT_EQ(gui_->focus(), kInfoBox);
  gui_->key_to_focus("tab");
  gui_->sync();
  ASSERT_EQ(gui_->focus(), kConnect);
  gui_->key_to_focus("return");
  const MessageBoxSeen box = gui_->wait_box();
  EXPECT_EQ(box.text, "Cannot connect: Device not found.");
  gui_->press(1);
  EXPECT_EQ(gui_->text(kStatus), "Cannot connect");
}

TEST_F(GuiProgram, TabWalksTheEnabledButtonsAndTheInfoBoxButNotTheCheckBox) {
  start(kModule);
  open();
  connect_ready();
  std::vector<int> seen;
  for (int i = 0; i < 5; ++i) {
    gui_->key_to_focus("tab");
    gui_->sync();
    seen.push_back(gui_->focus());
  }
  // From wherever the focus is after Connect, the cycle is info box, Connect, Backup, Update.
  std::vector<int> cycle = {kInfoBox, kConnect, kBackup, kUpdate};
  ASSERT_NE(std::find(cycle.begin(), cycle.end(), seen[0]), cycle.end()) << seen[0];
  for (std::size_t i = 1; i < seen.size(); ++i) {
    const auto previous = std::find(cycle.begin(), cycle.end(), seen[i - 1]) - cycle.begin();
    EXPECT_EQ(seen[i], cycle[(previous + 1) % cycle.size()]) << i;
  }
}

TEST_F(GuiProgram, EnterOnConnectReachedWithTabConnectsAgain) {
  start(kModule);
  open();
  connect_ready();
  // Tab until Connect has the focus again, at least once.
  int focus = -1;
  for (int i = 0; i < 4 && focus != kConnect; ++i) {
    gui_->key_to_focus("tab");
    gui_->sync();
    focus = gui_->focus();
  }
  ASSERT_EQ(focus, kConnect);
  gui_->key_to_focus("return");
  gui_->sync();
  EXPECT_EQ(gui_->box_count(), 0);
  EXPECT_EQ(read_text_file(gui_->save_state() / "requests.log"), kConnectLog + kDisconnectLog + kConnectLog);
}

}  // namespace
