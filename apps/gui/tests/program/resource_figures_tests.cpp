// The figures the long runs rely on: the client must count a process's GDI objects and windows exactly, also where
// the system does not report them for another process (Wine), or a leak would pass unseen. Checked against
// object_maker, which makes and frees known numbers of both.
#include <gtest/gtest.h>

#include "gui_fixture.h"

namespace {

constexpr int kMake = 1;
constexpr int kFree = 2;
constexpr int kBrushesPerMake = 10;
constexpr int kWindowsPerMake = 4;

TEST_F(GuiProgram, ResourceFiguresFollowTheGdiObjectsAndWindowsAProcessMakesAndFrees) {
  start();
  EXPECT_EQ(open({}, gui_->program().parent_path() / "tests/automation/object_maker.exe"), "Object maker");
  // Once first: painting and the first windows made fill Wine's caches of device contexts, which stay.
  gui_->click(kMake);
  gui_->click(kFree);
  gui_->sync();
  const auto base = gui_->resources();
  ASSERT_GT(base.gdi, 0) << "GDI objects are not counted";
  ASSERT_GE(base.windows, 4) << "the main window and its three controls are not counted";

  for (int makes = 1; makes <= 2; ++makes) {
    gui_->click(kMake);
    gui_->sync();
    const auto made = gui_->resources();
    EXPECT_EQ(made.gdi - base.gdi, makes * kBrushesPerMake) << makes;
    EXPECT_EQ(made.windows - base.windows, makes * kWindowsPerMake) << makes;
  }
  gui_->click(kFree);
  gui_->sync();
  const auto freed = gui_->resources();
  EXPECT_EQ(freed.gdi, base.gdi);
  EXPECT_EQ(freed.windows, base.windows);
  EXPECT_EQ(close_and_wait(), 0);
}

}  // namespace
