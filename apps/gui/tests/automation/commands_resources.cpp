// What a process holds, read from outside with the process APIs: its memory, its kernel handles, its GDI and
// USER objects and its windows. Long runs compare these before and after many commands. Also finds processes by
// their file name, for the processes that a test did not launch itself (the host of a driver).
//
// Wine 8 fails GetGuiResources for another process. Its GDI objects are then counted in the process's GDI handle
// table, which the process's PEB points to (GdiSharedHandleTable, the layout Windows uses too). USER objects other
// than windows cannot be counted from outside there; the process's windows are counted on any system.
#include "session.h"

#include <psapi.h>
#include <tlhelp32.h>
#include <winternl.h>

#include <cwctype>
#include <string>
#include <vector>

namespace {

// -1 where the call fails, so that a figure the system does not report is told apart from a zero.
long long figure(bool ok, unsigned long long value) {
  return ok ? static_cast<long long>(value) : -1;
}
// The same for a figure that no running process has at 0 (memory, kernel handles): Wine answers 0 for another
// process's private bytes and handle count instead of failing.
long long nonzero_figure(bool ok, unsigned long long value) {
  return figure(ok && value != 0, value);
}

// One entry of a GDI handle table (64-bit layout): a live object has a non-zero type.
struct GdiHandleEntry {
  ULONGLONG kernel_object;
  USHORT process_id;  // the owner's id, cut to 16 bits; 0 for objects of no one process (stock objects)
  USHORT count;
  USHORT unique;
  UCHAR type;
  UCHAR flags;
  ULONGLONG user_object;
};
static_assert(sizeof(GdiHandleEntry) == 24, "GDI handle table entry");
constexpr std::size_t kGdiHandleTableEntries = 65536;
constexpr std::size_t kPebGdiSharedHandleTable = 0xF8;  // offset in a 64-bit PEB

// Live GDI objects of the process in its GDI handle table (its own and the stock ones), or -1 when unreadable.
long long gdi_objects_in_handle_table(HANDLE process, DWORD pid) {
  PROCESS_BASIC_INFORMATION basic = {};
  ULONG length = 0;
  if (NtQueryInformationProcess(process, ProcessBasicInformation, &basic, sizeof basic, &length) != 0 ||
      !basic.PebBaseAddress)
    return -1;
  ULONGLONG table = 0;
  SIZE_T read = 0;
  if (!ReadProcessMemory(process, reinterpret_cast<const char*>(basic.PebBaseAddress) + kPebGdiSharedHandleTable,
                         &table, sizeof table, &read) ||
      read != sizeof table || table == 0)
    return -1;
  std::vector<GdiHandleEntry> entries(kGdiHandleTableEntries);
  if (!ReadProcessMemory(process, reinterpret_cast<const void*>(static_cast<ULONG_PTR>(table)), entries.data(),
                         entries.size() * sizeof(GdiHandleEntry), &read) ||
      read != entries.size() * sizeof(GdiHandleEntry))
    return -1;
  long long live = 0;
  for (const auto& entry : entries) {
    if (entry.type != 0 && (entry.process_id == 0 || entry.process_id == static_cast<USHORT>(pid))) ++live;
  }
  return live;
}

struct WindowCount {
  DWORD pid;
  long long windows;
};

bool owned_by(HWND window, DWORD pid) {
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  return owner == pid;
}

BOOL CALLBACK count_child(HWND window, LPARAM context) {
  auto* count = reinterpret_cast<WindowCount*>(context);
  if (owned_by(window, count->pid)) ++count->windows;
  return TRUE;
}

BOOL CALLBACK count_top(HWND window, LPARAM context) {
  auto* count = reinterpret_cast<WindowCount*>(context);
  if (owned_by(window, count->pid)) {
    ++count->windows;
    EnumChildWindows(window, count_child, context);  // all descendants, not only the direct children
  }
  return TRUE;
}

// The process's windows: top-level ones, shown or hidden, with all their descendants, and message-only ones.
long long windows_of(DWORD pid) {
  WindowCount count{pid, 0};
  EnumWindows(count_top, reinterpret_cast<LPARAM>(&count));
  for (HWND window = FindWindowExW(HWND_MESSAGE, nullptr, nullptr, nullptr); window;
       window = FindWindowExW(HWND_MESSAGE, window, nullptr, nullptr)) {
    count_top(window, reinterpret_cast<LPARAM>(&count));
  }
  return count.windows;
}

std::wstring lower(std::wstring text) {
  for (auto& c : text) c = static_cast<wchar_t>(std::towlower(c));
  return text;
}

}  // namespace

std::string cmd_resources(Session& session, const Command& command) {
  DWORD pid = 0;
  if (command.words.empty() || command.words[0] == "target") {
    if (!session.target.launched()) return reply_err("nothing launched");
    pid = session.target.pid();
  } else {
    long long value = 0;
    if (!parse_number(command.words[0], &value) || value <= 0) return reply_err("expected a process id or target");
    pid = static_cast<DWORD>(value);
  }
  HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid);
  if (!process) process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (!process)
    return reply_err("cannot open process " + std::to_string(pid) + ": error " + std::to_string(GetLastError()));
  PROCESS_MEMORY_COUNTERS_EX memory = {};
  memory.cb = sizeof memory;
  const bool memory_ok =
      GetProcessMemoryInfo(process, reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&memory), sizeof memory) != 0;
  DWORD handles = 0;
  const bool handles_ok = GetProcessHandleCount(process, &handles) != 0;
  // GetGuiResources returns 0 both for none and on failure; GetLastError tells them apart.
  SetLastError(0);
  const DWORD user = GetGuiResources(process, GR_USEROBJECTS);
  const bool user_ok = user != 0 || GetLastError() == 0;
  // A process with a window always holds GDI objects, so a zero from GetGuiResources means it was not counted.
  const DWORD gdi = GetGuiResources(process, GR_GDIOBJECTS);
  const long long gdi_objects = gdi > 0 ? gdi : gdi_objects_in_handle_table(process, pid);
  CloseHandle(process);
  return reply_ok("private=" + std::to_string(nonzero_figure(memory_ok, memory.PrivateUsage)) +
                  " working=" + std::to_string(nonzero_figure(memory_ok, memory.WorkingSetSize)) + " handles=" +
                  std::to_string(nonzero_figure(handles_ok, handles)) + " gdi=" + std::to_string(gdi_objects) +
                  " user=" + std::to_string(figure(user_ok, user)) + " windows=" + std::to_string(windows_of(pid)));
}

std::string cmd_pids(Session&, const Command& command) {
  const std::wstring name = lower(wide_from_utf8(unescape_text(command.rest)));
  if (name.empty()) return reply_err("expected a file name");
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE)
    return reply_err("no process snapshot: error " + std::to_string(GetLastError()));
  std::vector<std::string> fields;
  PROCESSENTRY32W entry = {};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
    if (lower(entry.szExeFile) == name) fields.push_back(std::to_string(entry.th32ProcessID));
  }
  CloseHandle(snapshot);
  return reply_ok_fields(fields);
}
