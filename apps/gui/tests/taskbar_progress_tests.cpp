// The taskbar button's progress through its seam: what a transfer shows there, that each page costs no call when
// the percentage stays, the red of a failure kept until the next command, and silence where there is no taskbar.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "taskbar_progress.h"

namespace {

HWND const kWindow = reinterpret_cast<HWND>(static_cast<uintptr_t>(0x4321));

struct Taskbar {
  static inline std::vector<std::string> calls;
  static inline BOOL reachable = TRUE;

  static BOOL connect(HWND window) {
    calls.push_back(window == kWindow ? "connect" : "connect ?");
    return reachable;
  }
  static BOOL set_state(HWND, TaskbarState state) {
    calls.push_back(state == TASKBAR_NORMAL ? "normal" : state == TASKBAR_ERROR ? "error" : "none");
    return TRUE;
  }
  static BOOL set_value(HWND, unsigned percent) {
    calls.push_back(std::to_string(percent));
    return TRUE;
  }
};

class TaskbarProgress : public testing::Test {
 protected:
  void SetUp() override {
    taskbar_seam = TaskbarSeam{Taskbar::connect, Taskbar::set_state, Taskbar::set_value};
    Taskbar::calls.clear();
    Taskbar::reachable = TRUE;
  }
  void TearDown() override {
    ui_taskbar_release();  // forget the window before the defaults come back
    taskbar_seam_restore();
  }
  // A transfer's progress callback: before every page, as the device library calls it.
  static void pages(std::initializer_list<unsigned> percents) {
    for (const unsigned percent : percents) ui_taskbar_progress(percent);
  }
  using Calls = std::vector<std::string>;
};

TEST_F(TaskbarProgress, ShowsEachNewPercentageAndClearsWhenTheTransferEndsWell) {
  ui_taskbar_button_created(kWindow);
  pages({0, 0, 4, 4, 4, 9, 100});
  ui_taskbar_clear();
  ui_taskbar_clear();  // nothing shown: no call
  EXPECT_EQ(Taskbar::calls, (Calls{"connect", "normal", "0", "4", "9", "100", "none"}));
}

TEST_F(TaskbarProgress, AFailureStaysRedThroughTheReconnectUntilTheNextCommand) {
  ui_taskbar_button_created(kWindow);
  pages({0, 30, 60});
  ui_taskbar_failed();
  ui_taskbar_failed();  // the reconnect after a failed Update reports again: still one call
  EXPECT_EQ(Taskbar::calls, (Calls{"connect", "normal", "0", "30", "60", "error"}));

  // The next command clears it; its transfer starts from the beginning, also at the same percentage as before.
  Taskbar::calls.clear();
  ui_taskbar_clear();
  pages({60, 61});
  EXPECT_EQ(Taskbar::calls, (Calls{"none", "normal", "60", "61"}));

  // A transfer that fails before its first page (the session did not open) is red too.
  Taskbar::calls.clear();
  ui_taskbar_clear();
  ui_taskbar_failed();
  EXPECT_EQ(Taskbar::calls, (Calls{"none", "error"}));
}

TEST_F(TaskbarProgress, SilentWithoutATaskbar) {
  // No button yet (a hidden window, or a system that never announces one): nothing reaches the seam.
  pages({0, 50});
  ui_taskbar_failed();
  ui_taskbar_clear();
  EXPECT_TRUE(Taskbar::calls.empty());

  // A button whose taskbar cannot be reached (Wine): asked once, then silence.
  Taskbar::reachable = FALSE;
  ui_taskbar_button_created(kWindow);
  pages({0, 50});
  ui_taskbar_failed();
  EXPECT_EQ(Taskbar::calls, (Calls{"connect"}));
}

TEST_F(TaskbarProgress, ANewButtonStartsEmpty) {
  ui_taskbar_button_created(kWindow);
  pages({40});
  // Explorer restarted: the new button shows nothing until the next page.
  ui_taskbar_button_created(kWindow);
  pages({40});
  EXPECT_EQ(Taskbar::calls, (Calls{"connect", "normal", "40", "connect", "normal", "40"}));
}

// The real taskbar under Wine: reaching it may fail, but nothing breaks and every call stays harmless.
TEST(TaskbarProgressDefaults, AreHarmlessWhereThereIsNoTaskbar) {
  taskbar_seam_restore();
  HWND window = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  EXPECT_NE(ui_taskbar_created_message(), 0u);
  ui_taskbar_button_created(window);
  ui_taskbar_progress(10);
  ui_taskbar_failed();
  ui_taskbar_clear();
  ui_taskbar_release();
  DestroyWindow(window);
}

}  // namespace
