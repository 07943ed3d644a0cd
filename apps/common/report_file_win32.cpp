// The report file over the Win32 file API: LockFileEx on the whole file, which a share passes on to its server.
#include <windows.h>

#include "report_file.h"
#include "z512/firmware/system_path.h"

namespace {

HANDLE handle_of(FileHandle file) {
  return reinterpret_cast<HANDLE>(file);
}

}  // namespace

FileHandle report_file_open(const char* name) {
  std::wstring path;
  if (!system_path(file_name(name), path)) return kInvalidFileHandle;
  // Others may read and append meanwhile; the lock orders the appends.
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return kInvalidFileHandle;
  if (GetFileType(file) != FILE_TYPE_DISK) {
    CloseHandle(file);
    return kInvalidFileHandle;
  }
  return reinterpret_cast<FileHandle>(file);
}

bool report_file_lock(FileHandle file) {
  OVERLAPPED whole = {};
  return LockFileEx(handle_of(file), LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole) != 0;
}

void report_file_unlock(FileHandle file) {
  OVERLAPPED whole = {};
  UnlockFileEx(handle_of(file), 0, MAXDWORD, MAXDWORD, &whole);
}
