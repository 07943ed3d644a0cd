/*
 * Runs one child process at a time and reads the class and text of windows. Launching builds a
 * merged environment, starts the process and keeps its handle; the running, waiting and
 * window-listing calls depend on that handle and report false or nothing without it. Terminating
 * closes the handle, and the destructor goes the same way.
 */
#include "target.h"

#include <cwctype>

Target::~Target() {
  terminate();
}

std::vector<wchar_t> Target::environment_block() const {
  // The inherited variables, minus those the extra ones replace (names compare without case, as on Windows).
  auto name_of = [](const std::wstring& assignment) {
    // The search starts at index 1 because Windows keeps entries such as "=C:=C:\dir", whose name
    // begins with an equals sign; this one is named "=C:".
    std::wstring name = assignment.substr(0, assignment.find(L'=', 1));
    for (auto& c : name) c = static_cast<wchar_t>(std::towupper(c));
    return name;
  };
  std::vector<std::wstring> names;
  for (const auto& extra : extra_env_) names.push_back(name_of(extra));
  std::vector<wchar_t> block;
  if (wchar_t* inherited = GetEnvironmentStringsW()) {
    for (const wchar_t* p = inherited; *p; p += wcslen(p) + 1) {
      const std::wstring assignment = p;
      bool replaced = false;
      for (const auto& name : names) replaced = replaced || name == name_of(assignment);
      // The extra element copies the string's null, which separates the entries in the block.
      if (!replaced) block.insert(block.end(), assignment.c_str(), assignment.c_str() + assignment.size() + 1);
    }
    FreeEnvironmentStringsW(inherited);
  }
  for (const auto& extra : extra_env_) block.insert(block.end(), extra.c_str(), extra.c_str() + extra.size() + 1);
  block.push_back(L'\0');
  return block;
}

bool Target::launch(const std::wstring& command_line, std::string* error) {
  if (running()) {
    *error = "the launched program still runs";
    return false;
  }
  if (process_) {
    CloseHandle(process_);
    process_ = nullptr;
  }
  // CreateProcessW may write to its command line, so it gets a mutable copy with its own
  // terminator.
  std::vector<wchar_t> line(command_line.begin(), command_line.end());
  line.push_back(L'\0');
  std::vector<wchar_t> environment = environment_block();
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  auto create = [&] {
    return CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_UNICODE_ENVIRONMENT, environment.data(),
                          folder_.empty() ? nullptr : folder_.c_str(), &startup, &info) != FALSE;
  };
  bool created = create();
  // Wine answers ERROR_INTERNAL_ERROR when the new process ended inside Wine's own start-up, before the loader
  // had run any of the program's code (seen once in some hundred launches on a busy machine): try once more. A
  // program that cannot start fails the second time too.
  if (!created && GetLastError() == ERROR_INTERNAL_ERROR) created = create();
  if (!created) {
    *error = "CreateProcess failed with error " + std::to_string(GetLastError());
    return false;
  }
  // Only the process handle is kept; while it is open, Windows does not give the process id to
  // another process.
  CloseHandle(info.hThread);
  process_ = info.hProcess;
  pid_ = info.dwProcessId;
  return true;
}

bool Target::running() const {
  return process_ && WaitForSingleObject(process_, 0) == WAIT_TIMEOUT;
}

// False when nothing was launched or the time ran out; the handle stays open, so the exit code can
// be asked for again.
bool Target::wait_exit(DWORD timeout_ms, DWORD* exit_code) const {
  if (!process_ || WaitForSingleObject(process_, timeout_ms) != WAIT_OBJECT_0) return false;
  return GetExitCodeProcess(process_, exit_code) != 0;
}

void Target::terminate() {
  if (!process_) return;
  if (running()) {
    TerminateProcess(process_, 255);
    // TerminateProcess returns before the process has ended, so its end is waited for, at most 5
    // seconds.
    WaitForSingleObject(process_, 5000);
  }
  CloseHandle(process_);
  process_ = nullptr;
}

std::vector<HWND> Target::top_windows() const {
  struct Search {
    DWORD pid;
    std::vector<HWND> found;
  } search{pid_, {}};
  // The id keeps its old value after terminate(), so the handle decides whether there is a process
  // to search for.
  if (!process_) return {};
  EnumWindows(
      [](HWND window, LPARAM param) -> BOOL {
        auto* s = reinterpret_cast<Search*>(param);
        DWORD owner_pid = 0;
        GetWindowThreadProcessId(window, &owner_pid);
        if (owner_pid == s->pid && IsWindowVisible(window)) s->found.push_back(window);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

std::wstring class_name(HWND window) {
  wchar_t name[256] = L"";
  GetClassNameW(window, name, 256);
  return name;
}

bool is_message_box(HWND window) {
  return class_name(window) == L"#32770" && GetDlgItem(window, 0xFFFF) != nullptr;
}

bool window_text(HWND window, std::wstring* text) {
  DWORD_PTR length = 0;
  if (!SendMessageTimeoutW(window, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, kAnswerTimeoutMs, &length)) return false;
  std::wstring buffer(length + 1, L'\0');
  DWORD_PTR copied = 0;
  if (!SendMessageTimeoutW(window, WM_GETTEXT, length + 1, reinterpret_cast<LPARAM>(buffer.data()), SMTO_ABORTIFHUNG,
                           kAnswerTimeoutMs, &copied)) {
    return false;
  }
  // The text can change between the two messages, so the smaller count is taken, which also cuts
  // off the terminating null: with length 5 and 3 copied, 3 characters remain.
  buffer.resize(copied < length ? copied : length);
  *text = buffer;
  return true;
}
