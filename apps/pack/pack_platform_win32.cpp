// Files and folders for z512fwpack on Windows: UTF-8 names converted exactly to UTF-16, and only wide calls, in the
// form that takes paths past MAX_PATH too.
#include <windows.h>

#include <cwchar>
#include <string>

#include "pack_platform.h"
#include "z512/firmware/system_path.h"
#include "z512/utf8.h"

namespace {

// The position just after the last separator of a path (after a drive's colon too), or npos for a bare name.
std::size_t folder_end(const std::wstring& path) {
  const auto at = path.find_last_of(L"\\/:");
  return at == std::wstring::npos ? std::wstring::npos : at + 1;
}

DWORD attributes_of(const std::wstring& name) {
  std::wstring path;
  if (!system_path(file_name(name.c_str()), path)) return INVALID_FILE_ATTRIBUTES;
  return GetFileAttributesW(path.c_str());
}

bool identify(const std::string& name, BY_HANDLE_FILE_INFORMATION* info) {
  std::wstring path;
  if (!system_path(file_name(name.c_str()), path)) return false;
  // No access asked and every sharing allowed: works on files that others, or this program, hold open.
  HANDLE h = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  const BOOL ok = GetFileInformationByHandle(h, info);
  CloseHandle(h);
  return ok != 0;
}

std::string win32_own_folder() {
  std::wstring path(32768, L'\0');
  const DWORD length = GetModuleFileNameW(nullptr, &path[0], static_cast<DWORD>(path.size()));
  if (length == 0 || length >= path.size()) return {};
  path.resize(length);
  const std::size_t end = folder_end(path);
  return end == std::wstring::npos ? std::string() : utf8_from_wide(path.substr(0, end).c_str());
}

bool win32_same_file(const std::string& a, const std::string& b) {
  BY_HANDLE_FILE_INFORMATION ia;
  BY_HANDLE_FILE_INFORMATION ib;
  return identify(a, &ia) && identify(b, &ib) && ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber &&
         ia.nFileIndexHigh == ib.nFileIndexHigh && ia.nFileIndexLow == ib.nFileIndexLow;
}

bool win32_is_folder(const std::string& name) {
  std::wstring wide;
  if (!wide_from_utf8(name.c_str(), wide)) return false;
  const DWORD attributes = attributes_of(wide);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool win32_exists(const std::string& name) {
  std::wstring wide;
  return wide_from_utf8(name.c_str(), wide) && attributes_of(wide) != INVALID_FILE_ATTRIBUTES;
}

bool win32_folder_of_exists(const std::string& name) {
  std::wstring wide;
  if (!wide_from_utf8(name.c_str(), wide)) return false;
  const std::size_t end = folder_end(wide);
  if (end == std::wstring::npos) return true;
  // "C:" alone is the drive's current folder, and "\" the drive's root: keep the separator of a root.
  std::wstring folder = wide.substr(0, end);
  if (folder.size() > 1 && (folder.back() == L'\\' || folder.back() == L'/') && folder[folder.size() - 2] != L':') {
    folder.pop_back();
  }
  const DWORD attributes = attributes_of(folder);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

NameFault win32_name_fault(const std::string& name) {
  std::wstring wide;
  if (!wide_from_utf8(name.c_str(), wide)) return NameFault::invalid_character;
  const std::size_t end = folder_end(wide);
  const std::wstring last = end == std::wstring::npos ? wide : wide.substr(end);
  for (const wchar_t c : last) {
    if (c < 0x20 || wcschr(L"<>\"|?*", c) != nullptr) return NameFault::invalid_character;
  }
  return last.size() > 255 ? NameFault::too_long : NameFault::none;
}

constexpr PackPlatform kWin32Platform = {win32_own_folder, win32_same_file,        win32_is_folder,
                                         win32_exists,     win32_folder_of_exists, win32_name_fault};

}  // namespace

PackPlatform pack_platform = kWin32Platform;

const PackPlatform& pack_platform_defaults() {
  return kWin32Platform;
}
