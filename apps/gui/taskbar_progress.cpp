/*
 * Mirrors a transfer's progress on the window's taskbar button through COM.
 * ui_taskbar_button_created connects and records the window in g_shown; until that has succeeded,
 * the progress, failure and clear calls return at once. Those calls compare with g_shown first and
 * go through taskbar_seam only when the picture changes. ui_taskbar_release ends it by dropping
 * the interface before COM.
 */
#include "taskbar_progress.h"

#include <objbase.h>
#include <shobjidl.h>

namespace {

// The taskbar object of the shell; the GUIDs spelt out here so that no import library of GUIDs is needed.
constexpr CLSID kTaskbarList = {0x56FDF344, 0xFD6D, 0x11D0, {0x95, 0x8A, 0x00, 0x60, 0x97, 0xC9, 0xA0, 0x90}};
constexpr IID kTaskbarList3 = {0xEA1AFB91, 0x9E28, 0x4B86, {0x90, 0xE9, 0x9E, 0x9F, 0x8A, 0x5E, 0xEF, 0xAF}};

ITaskbarList3* g_taskbar = nullptr;
bool g_com_started = false;

// Can be called again at no cost once connected. If COM started but the object could not be had,
// g_com_started stays set, so a retry does not start COM twice and one CoUninitialize balances it.
BOOL connect_taskbar(HWND) {
  if (g_taskbar != nullptr) return TRUE;
  if (!g_com_started) {
    const HRESULT started = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (FAILED(started)) return FALSE;
    g_com_started = true;
  }
  void* object = nullptr;
  if (FAILED(CoCreateInstance(kTaskbarList, nullptr, CLSCTX_INPROC_SERVER, kTaskbarList3, &object)) ||
      object == nullptr) {
    return FALSE;
  }
  auto* taskbar = static_cast<ITaskbarList3*>(object);
  if (FAILED(taskbar->HrInit())) {
    taskbar->Release();
    return FALSE;
  }
  g_taskbar = taskbar;
  return TRUE;
}

BOOL set_taskbar_state(HWND window, TaskbarState state) {
  if (g_taskbar == nullptr) return FALSE;
  const TBPFLAG flags = state == TASKBAR_NORMAL ? TBPF_NORMAL : state == TASKBAR_ERROR ? TBPF_ERROR : TBPF_NOPROGRESS;
  return SUCCEEDED(g_taskbar->SetProgressState(window, flags));
}

BOOL set_taskbar_value(HWND window, unsigned percent) {
  if (g_taskbar == nullptr) return FALSE;
  return SUCCEEDED(g_taskbar->SetProgressValue(window, percent, 100));
}

constexpr TaskbarSeam kTaskbarSeam = {connect_taskbar, set_taskbar_state, set_taskbar_value};

// What the button shows now, so that each page of a transfer costs no call when the percentage stays.
struct Shown {
  HWND window = nullptr;  // the window whose button was reached; none: nothing is shown
  TaskbarState state = TASKBAR_NONE;
  unsigned percent = 0;
};
Shown g_shown;

}  // namespace

TaskbarSeam taskbar_seam = kTaskbarSeam;

const TaskbarSeam& taskbar_seam_defaults() {
  return kTaskbarSeam;
}

UINT ui_taskbar_created_message() {
  static const UINT message = RegisterWindowMessageW(L"TaskbarButtonCreated");
  return message;
}

void ui_taskbar_button_created(HWND window) {
  // A new button (Explorer restarted) shows nothing yet.
  g_shown = Shown{};
  if (taskbar_seam.connect(window)) g_shown.window = window;
}

// The state is set before the value when the bar was hidden or red, and then the value is sent
// even if the percentage is the same. In the normal state a repeated 40 after 40 makes no call.
void ui_taskbar_progress(unsigned percent) {
  if (g_shown.window == nullptr) return;
  if (g_shown.state != TASKBAR_NORMAL) {
    taskbar_seam.set_state(g_shown.window, TASKBAR_NORMAL);
    g_shown.state = TASKBAR_NORMAL;
  } else if (g_shown.percent == percent) {
    return;
  }
  taskbar_seam.set_value(g_shown.window, percent);
  g_shown.percent = percent;
}

void ui_taskbar_failed() {
  if (g_shown.window == nullptr || g_shown.state == TASKBAR_ERROR) return;
  taskbar_seam.set_state(g_shown.window, TASKBAR_ERROR);
  g_shown.state = TASKBAR_ERROR;
}

void ui_taskbar_clear() {
  if (g_shown.window == nullptr || g_shown.state == TASKBAR_NONE) return;
  taskbar_seam.set_state(g_shown.window, TASKBAR_NONE);
  g_shown.state = TASKBAR_NONE;
  g_shown.percent = 0;
}

// The interface must be released before CoUninitialize, which may unload the code behind it.
void ui_taskbar_release() {
  g_shown = Shown{};
  if (g_taskbar != nullptr) g_taskbar->Release();
  g_taskbar = nullptr;
  if (g_com_started) CoUninitialize();
  g_com_started = false;
}
