// The report file over the Win32 file API: LockFileEx on the whole file, which a share passes on to its server.
#include <windows.h>

#include "report_file.h"
#include "z512/firmware/system_path.h"

namespace {

OVERLAPPED at_offset(ULONGLONG offset) {
  OVERLAPPED where = {};
  where.Offset = static_cast<DWORD>(offset);
  where.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return where;
}

bool append(HANDLE file, const std::string& line) {
  OVERLAPPED whole = at_offset(0);
  if (!LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole)) return false;
  bool written = false;
  LARGE_INTEGER size = {};
  if (GetFileSizeEx(file, &size)) {
    std::string record;
    bool readable = true;
    if (size.QuadPart > 0) {
      char last = '\n';
      DWORD moved = 0;
      OVERLAPPED end = at_offset(static_cast<ULONGLONG>(size.QuadPart - 1));
      readable = ReadFile(file, &last, 1, &moved, &end) && moved == 1;
      if (last != '\n') record = "\n";
    }
    record += line;
    DWORD moved = 0;
    OVERLAPPED end = at_offset(static_cast<ULONGLONG>(size.QuadPart));
    written = readable && record.size() <= MAXDWORD &&
              WriteFile(file, record.data(), static_cast<DWORD>(record.size()), &moved, &end) &&
              moved == record.size() && FlushFileBuffers(file);
  }
  OVERLAPPED unlock = at_offset(0);
  UnlockFileEx(file, 0, MAXDWORD, MAXDWORD, &unlock);
  return written;
}

}  // namespace

bool report_file_append_locked(const char* name, const std::string* line, FileError* status) {
  std::wstring path;
  HANDLE file = INVALID_HANDLE_VALUE;
  if (system_path(file_name(name), path)) {
    // Others may read and append meanwhile; the lock orders the appends.
    file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  }
  if (file != INVALID_HANDLE_VALUE && GetFileType(file) != FILE_TYPE_DISK) {
    CloseHandle(file);
    file = INVALID_HANDLE_VALUE;
  }
  if (file == INVALID_HANDLE_VALUE) {
    *status = FILE_CANNOT_OPEN;
    return false;
  }
  const bool written = line == nullptr || append(file, *line);
  const bool closed = CloseHandle(file) != 0;
  *status = written && closed ? FILE_OK : FILE_IO_ERROR;
  return *status == FILE_OK;
}
