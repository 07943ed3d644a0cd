// How the delay-load helper loads a system DLL on the first call of one of its functions: from the system folder
// by name, whatever lies beside the program or in its current folder, and whenever that first call comes (even
// before the entry point has restricted the search).
#include <windows.h>

#include <delayimp.h>

namespace {

// The DLL names come from the programs' own import libraries: short ASCII names such as "USER32.dll".
FARPROC WINAPI load_from_system_folder(unsigned notification, PDelayLoadInfo info) {
  if (notification != dliNotePreLoadLibrary || info == nullptr || info->szDll == nullptr) return nullptr;
  wchar_t name[MAX_PATH];
  size_t length = 0;
  for (; info->szDll[length] != '\0'; ++length) {
    if (length + 1 == MAX_PATH) return nullptr;
    name[length] = static_cast<unsigned char>(info->szDll[length]);
  }
  name[length] = L'\0';
  // A loader without the flag fails the call; null then leaves the DLL to the helper's own LoadLibrary, which
  // searches as the entry point restricted it.
  HMODULE module = LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(module));
}

}  // namespace

// The delay-load helper's notification hook (declared by delayimp.h): defined here, it replaces the runtime
// library's empty one.
PfnDliHook __pfnDliNotifyHook2 = load_from_system_folder;
