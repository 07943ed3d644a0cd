// The file seam over the Win32 file API. Every open shares reading only: others may read the file while it
// is open, and a file that someone else has open for writing cannot be opened. Names go to the system only
// through the wide calls, in the form system_path gives.
#include <windows.h>

#include <string>

#include "z512/firmware/file_seam.h"
#include "z512/firmware/system_path.h"

namespace {

HANDLE handle_of(FileHandle file) {
  return reinterpret_cast<HANDLE>(file);
}

FileHandle win32_open(FileName name, FileOpenMode mode) {
  DWORD access = GENERIC_READ;
  DWORD disposition = OPEN_EXISTING;
  switch (mode) {
    case FileOpenMode::read_existing:
      break;
    case FileOpenMode::read_write_existing:
      access = GENERIC_READ | GENERIC_WRITE;
      break;
    case FileOpenMode::create_new:
      access = GENERIC_WRITE;
      disposition = CREATE_NEW;
      break;
  }
  std::wstring path;
  if (!system_path(name, path)) return kInvalidFileHandle;
  HANDLE h = CreateFileW(path.c_str(), access, FILE_SHARE_READ, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return kInvalidFileHandle;
  // Devices such as CON or a named pipe open like files; only disk files are firmware files.
  if (GetFileType(h) != FILE_TYPE_DISK) {
    CloseHandle(h);
    return kInvalidFileHandle;
  }
  return reinterpret_cast<FileHandle>(h);
}

int win32_size(FileHandle file, uint64_t* size) {
  DWORD high = 0;
  // A low part of all ones is a failure only when the last error says so: 4 GiB - 1 is a valid size.
  SetLastError(NO_ERROR);
  const DWORD low = GetFileSize(handle_of(file), &high);
  if (low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) return 0;
  *size = (static_cast<uint64_t>(high) << 32) | low;
  return 1;
}

bool seek(FileHandle file, uint64_t offset) {
  LONG high = static_cast<LONG>(offset >> 32);
  SetLastError(NO_ERROR);
  const DWORD low = SetFilePointer(handle_of(file), static_cast<LONG>(offset & 0xFFFFFFFFu), &high, FILE_BEGIN);
  return !(low == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR);
}

int win32_read_at(FileHandle file, void* buffer, uint32_t count, uint64_t offset, uint32_t* moved) {
  *moved = 0;
  if (!seek(file, offset)) return 0;
  DWORD done = 0;
  if (!ReadFile(handle_of(file), buffer, count, &done, nullptr)) return 0;
  *moved = done;
  return 1;
}

int win32_write_at(FileHandle file, const void* buffer, uint32_t count, uint64_t offset, uint32_t* moved) {
  *moved = 0;
  if (!seek(file, offset)) return 0;
  DWORD done = 0;
  if (!WriteFile(handle_of(file), buffer, count, &done, nullptr)) return 0;
  *moved = done;
  return 1;
}

int win32_flush(FileHandle file) {
  return FlushFileBuffers(handle_of(file)) != 0;
}

int win32_last_write_date(FileHandle file, FileDate* date) {
  FILETIME written;
  SYSTEMTIME utc;
  if (!GetFileTime(handle_of(file), nullptr, nullptr, &written)) return 0;
  if (!FileTimeToSystemTime(&written, &utc)) return 0;
  date->year = utc.wYear;
  date->month = utc.wMonth;
  date->day = utc.wDay;
  return 1;
}

int win32_close(FileHandle file) {
  return CloseHandle(handle_of(file)) != 0;
}

int win32_replace(FileName from, FileName to) {
  constexpr DWORD kFlags = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;
  std::wstring from_path;
  std::wstring to_path;
  if (!system_path(from, from_path) || !system_path(to, to_path)) return 0;
  return MoveFileExW(from_path.c_str(), to_path.c_str(), kFlags) != 0;
}

int win32_remove(FileName name) {
  std::wstring path;
  return system_path(name, path) && DeleteFileW(path.c_str()) != 0;
}

int win32_exists(FileName name) {
  std::wstring path;
  return system_path(name, path) && GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

int win32_truncate(FileHandle file, uint64_t size) {
  return seek(file, size) && SetEndOfFile(handle_of(file)) != 0;
}

int win32_identity(FileHandle file, FileIdentity* identity) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(handle_of(file), &info)) return 0;
  identity->volume = info.dwVolumeSerialNumber;
  identity->index = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  return 1;
}

constexpr FileSeam kWin32FileSeam = {
    win32_open,  win32_size,    win32_read_at, win32_write_at, win32_flush,    win32_last_write_date,
    win32_close, win32_replace, win32_remove,  win32_exists,   win32_truncate, win32_identity};

}  // namespace

FileSeam file_seam = kWin32FileSeam;

const FileSeam& file_seam_defaults() {
  return kWin32FileSeam;
}
