// What a process holds, read from outside with the process APIs: its memory, its kernel handles and its GDI and
// USER objects. Long runs compare these before and after many commands. Also finds processes by their file name,
// for the processes that a test did not launch itself (the host of a driver).
#include "session.h"

#include <psapi.h>
#include <tlhelp32.h>

#include <cwctype>
#include <string>
#include <vector>

namespace {

// -1 where the call fails, so that a figure the system does not report is told apart from a zero.
long long figure(bool ok, unsigned long long value) {
  return ok ? static_cast<long long>(value) : -1;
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
  const DWORD gdi = GetGuiResources(process, GR_GDIOBJECTS);
  const bool gdi_ok = gdi != 0 || GetLastError() == 0;
  SetLastError(0);
  const DWORD user = GetGuiResources(process, GR_USEROBJECTS);
  const bool user_ok = user != 0 || GetLastError() == 0;
  CloseHandle(process);
  return reply_ok("private=" + std::to_string(figure(memory_ok, memory.PrivateUsage)) +
                  " working=" + std::to_string(figure(memory_ok, memory.WorkingSetSize)) +
                  " handles=" + std::to_string(figure(handles_ok, handles)) +
                  " gdi=" + std::to_string(figure(gdi_ok, gdi)) + " user=" + std::to_string(figure(user_ok, user)));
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
