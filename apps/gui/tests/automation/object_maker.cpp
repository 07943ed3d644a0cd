// object_maker: a window that makes and frees GDI objects and windows when its buttons are pressed, so that tests
// can check the automation client's resource figures against counts known in advance.
//   "Make" (id 1): 10 brushes and 4 windows (2 hidden top-level windows, each with a child); again on each press.
//   "Free" (id 2): deletes everything made so far.
// The Edit control (id 3) is there for the client's "sync".
#include <windows.h>

#include <vector>

namespace {

constexpr int kMake = 1;
constexpr int kFree = 2;
constexpr int kBrushesPerMake = 10;
constexpr int kTopWindowsPerMake = 2;

std::vector<HGDIOBJ> g_objects;
std::vector<HWND> g_windows;  // the hidden top-level ones; their children go with them

void make() {
  for (int i = 0; i < kBrushesPerMake; ++i) g_objects.push_back(CreateSolidBrush(RGB(i, 0, 0)));
  for (int i = 0; i < kTopWindowsPerMake; ++i) {
    HWND top = CreateWindowExW(0, L"STATIC", L"made", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    CreateWindowExW(0, L"STATIC", L"child", WS_CHILD, 0, 0, 5, 5, top, nullptr, nullptr, nullptr);
    g_windows.push_back(top);
  }
}

void free_all() {
  for (HGDIOBJ object : g_objects) DeleteObject(object);
  for (HWND window : g_windows) DestroyWindow(window);
  g_objects.clear();
  g_windows.clear();
}

LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_COMMAND:
      if (LOWORD(wparam) == kMake) make();
      if (LOWORD(wparam) == kFree) free_all();
      return 0;
    case WM_DESTROY:
      free_all();
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(window, message, wparam, lparam);
  }
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  WNDCLASSW window_class = {};
  window_class.lpfnWndProc = window_proc;
  window_class.hInstance = instance;
  window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  window_class.lpszClassName = L"ObjectMaker";
  if (!RegisterClassW(&window_class)) return 1;
  HWND main = CreateWindowExW(0, L"ObjectMaker", L"Object maker", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 300, 120,
                              nullptr, nullptr, instance, nullptr);
  if (!main) return 1;
  const auto id = [](int value) { return reinterpret_cast<HMENU>(static_cast<INT_PTR>(value)); };
  CreateWindowExW(0, L"BUTTON", L"Make", WS_CHILD | WS_VISIBLE, 10, 10, 80, 24, main, id(kMake), instance, nullptr);
  CreateWindowExW(0, L"BUTTON", L"Free", WS_CHILD | WS_VISIBLE, 100, 10, 80, 24, main, id(kFree), instance, nullptr);
  CreateWindowExW(0, L"EDIT", L"", WS_CHILD | WS_VISIBLE, 10, 44, 170, 20, main, id(3), instance, nullptr);
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return 0;
}
