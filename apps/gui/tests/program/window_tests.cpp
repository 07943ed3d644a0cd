// The main dialog as it opens: its style, its controls in tab order with their classes and styles, the idle state
// with the prompt and the focus on Connect, the exit code when closed, and the status line, which shares the
// dialog's background in black and in red.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "gui_fixture.h"
#include "gui_harness.h"

namespace {

TEST_F(GuiProgram, OpensTheDialogIdleAndEndsWithExitCodeZeroWhenClosed) {
  start();
  EXPECT_EQ(open(), kEnglish.title);
  EXPECT_EQ(gui_->windows().size(), 1u);

  const auto [style, ex_style] = gui_->style();
  EXPECT_EQ(style & 0x80CA0840u, 0x80CA0840u) << hex8(style);  // popup, caption, system menu, minimise box
  EXPECT_EQ(style & 0x00050000u, 0u) << hex8(style);           // no maximise box, no sizing frame
  EXPECT_NE(style & 0x10000000u, 0u) << "not visible";

  const std::vector<std::pair<int, std::string>> order = {
      {kInfoBox, "Edit"},  {kConnect, "Button"}, {kBackup, "Button"}, {kUpdate, "Button"},
      {kCancel, "Button"}, {kFastRun, "Button"}, {kStatus, "Static"}};
  const auto children = gui_->children();
  ASSERT_EQ(children.size(), order.size());
  for (std::size_t i = 0; i < order.size(); ++i) {
    EXPECT_EQ(children[i].id, order[i].first) << i;
    EXPECT_EQ(children[i].class_name, order[i].second) << i;
  }
  EXPECT_EQ(children[0].style & 0x0804u, 0x0804u) << "the info box is not multi-line and read-only";
  EXPECT_EQ(children[0].style & 0x1000u, 0u) << "the info box wants Enter";
  for (std::size_t i = 1; i <= 4; ++i) {
    EXPECT_EQ(children[i].style & 0xFu, 0u) << "button " << children[i].id << " is not a plain push button";
    EXPECT_NE(children[i].style & 0x00010000u, 0u) << "button " << children[i].id << " is no tab stop";
  }
  EXPECT_EQ(children[5].style & 0xFu, 3u) << "FastRun is not an automatic check box";
  EXPECT_EQ(children[5].style & 0x00010000u, 0u) << "FastRun is a tab stop";

  EXPECT_EQ(gui_->text(kInfoBox), "");
  EXPECT_EQ(gui_->text(kStatus), kEnglish.prompt);
  EXPECT_EQ(gui_->checked(kFastRun), 0);
  expect_not_connected();
  EXPECT_EQ(gui_->focus(), kConnect);
  EXPECT_EQ(gui_->wait_text_colour(kStatus, kBlack), kBlack);

  EXPECT_EQ(close_and_wait(), 0);
  EXPECT_EQ(read_text_file(gui_->save_state() / "requests.log"), "");
}

TEST_F(GuiProgram, StatusLineSharesTheDialogBackground) {
  start();
  open();
  EXPECT_EQ(gui_->wait_text_colour(kStatus, kBlack), kBlack);
  const auto dialog = gui_->colours(0);
  EXPECT_EQ(gui_->colours(kStatus).second, dialog.second);
  connect_failing();
  EXPECT_EQ(gui_->wait_text_colour(kStatus, kRed), kRed);
  EXPECT_EQ(gui_->colours(kStatus).second, dialog.second);
}

}  // namespace
