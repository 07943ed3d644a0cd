// The main window's taskbar button shows a transfer's progress, as Windows' own copy dialogs do: the percentage as
// the status line shows it, red after a transfer that failed until the next command starts, nothing once a
// transfer has ended well. Where there is no taskbar (Wine has none, /quiet shows no window) it stays silent.
#pragma once
#include <windows.h>

// The taskbar's calls, replaceable by tests like the entries of transfer_guard.h's WindowSeam.
enum TaskbarState { TASKBAR_NONE, TASKBAR_NORMAL, TASKBAR_ERROR };
struct TaskbarSeam {
  // Reaches the taskbar for the window's button (COM's ITaskbarList3); nonzero when it is there.
  BOOL (*connect)(HWND window);
  // ITaskbarList3::SetProgressState and SetProgressValue: nonzero on success.
  BOOL (*set_state)(HWND window, TaskbarState state);
  BOOL (*set_value)(HWND window, unsigned percent);
};
extern TaskbarSeam taskbar_seam;
const TaskbarSeam& taskbar_seam_defaults();
inline void taskbar_seam_restore() {
  taskbar_seam = taskbar_seam_defaults();
}

// The message the shell sends a window once its taskbar button exists (and again when Explorer restarts).
UINT ui_taskbar_created_message();
// The button of the window exists: reach the taskbar. Until then, and when it cannot be reached, nothing is shown.
void ui_taskbar_button_created(HWND window);
// During a transfer: the bar at this percentage.
void ui_taskbar_progress(unsigned percent);
// The transfer failed: the bar turns red where it stands, until ui_taskbar_clear.
void ui_taskbar_failed();
// The transfer ended well, or a new command starts: no bar.
void ui_taskbar_clear();
// Lets go of the taskbar (the window is being destroyed).
void ui_taskbar_release();
