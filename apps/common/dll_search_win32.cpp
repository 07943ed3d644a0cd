#include "dll_search.h"

#include <windows.h>

namespace {

using SetDefaultDllDirectoriesFunction = BOOL(WINAPI*)(DWORD);

// Taken from KERNEL32 by name, so that a Windows 7 without it still starts the program.
SetDefaultDllDirectoriesFunction find_set_default_dll_directories() {
  HMODULE kernel32 = GetModuleHandleW(L"kernel32.dll");
  if (kernel32 == nullptr) return nullptr;
  // Through void (*)(), the one function pointer type gcc lets any other be cast from without a warning.
  return reinterpret_cast<SetDefaultDllDirectoriesFunction>(
      reinterpret_cast<void (*)()>(GetProcAddress(kernel32, "SetDefaultDllDirectories")));
}

}  // namespace

void restrict_dll_search() {
  const SetDefaultDllDirectoriesFunction set_default_dll_directories = find_set_default_dll_directories();
  if (set_default_dll_directories != nullptr && set_default_dll_directories(LOAD_LIBRARY_SEARCH_SYSTEM32)) return;
  // The program's own folder stays in the search on such a loader, but its current folder goes.
  SetDllDirectoryW(L"");
}
