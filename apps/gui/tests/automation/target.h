// The program under test: started once per session, watched, and ended if it is still running at the end.
// Also finds its windows: the main window, message boxes, and which window has the keyboard focus.
#pragma once
#include <windows.h>

#include <string>
#include <utility>
#include <vector>

class Target {
 public:
  Target() = default;
  Target(const Target&) = delete;
  Target& operator=(const Target&) = delete;
  ~Target();

  // Variables set on top of this process's environment for the next launches ("NAME=VALUE").
  void add_environment(const std::wstring& assignment) { extra_env_.push_back(assignment); }
  void clear_environment() { extra_env_.clear(); }
  void set_folder(const std::wstring& folder) { folder_ = folder; }

  // Starts the command line (the program first, quoted as needed). Fails while an earlier launch still runs.
  bool launch(const std::wstring& command_line, std::string* error);
  bool launched() const { return process_ != nullptr; }
  bool running() const;
  DWORD pid() const { return pid_; }
  // Waits up to timeout_ms for the process to end; true with its exit code when it has.
  bool wait_exit(DWORD timeout_ms, DWORD* exit_code) const;
  void terminate();

  // Visible top-level windows of the process, in z-order.
  std::vector<HWND> top_windows() const;

 private:
  std::vector<wchar_t> environment_block() const;

  std::vector<std::wstring> extra_env_;
  std::wstring folder_;
  HANDLE process_ = nullptr;
  DWORD pid_ = 0;
};

// A message box: a dialog of class #32770 with the text static 0xFFFF.
bool is_message_box(HWND window);
// How long the client waits for a window to answer one message. The windowed program sends its module's requests
// from its window's one thread, so a request that hangs keeps it from answering for the request timeout (2000 ms)
// and the cancel that follows; Windows itself calls a window "not responding" only after 5 s.
constexpr DWORD kAnswerTimeoutMs = 8000;

// The text through WM_GETTEXT, each message waited for at most kAnswerTimeoutMs; false when the window does not
// answer.
bool window_text(HWND window, std::wstring* text);
std::wstring class_name(HWND window);

// Polls every 10 ms until done() holds or timeout_ms has passed; returns done()'s last value.
template <typename Done>
bool poll_until(DWORD timeout_ms, Done done) {
  const ULONGLONG deadline = GetTickCount64() + timeout_ms;
  for (;;) {
    if (done()) return true;
    if (GetTickCount64() >= deadline) return false;
    Sleep(10);
  }
}
