// Files and folders for z512fwpack on Windows. Paths are taken apart as UTF-16, where a backslash is always a
// separator; in the ANSI code page a double-byte character may contain the backslash's byte.
#include <windows.h>

#include <string>

#include "pack_platform.h"

namespace {

std::wstring wide_from_ansi(const std::string& text) {
  const int length = MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, nullptr, 0);
  if (length <= 0) return {};
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, &wide[0], length);
  wide.resize(static_cast<std::size_t>(length - 1));
  return wide;
}

// Empty when the text has a character that the ANSI code page cannot write.
std::string ansi_from_wide(const std::wstring& wide) {
  BOOL lossy = FALSE;
  const int length = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.c_str(), -1, nullptr, 0, nullptr, &lossy);
  if (length <= 0 || lossy) return {};
  std::string text(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.c_str(), -1, &text[0], length, nullptr, nullptr);
  text.resize(static_cast<std::size_t>(length - 1));
  return text;
}

// The position just after the last separator of a path (after a drive's colon too), or npos for a bare name.
std::size_t folder_end(const std::wstring& path) {
  const auto at = path.find_last_of(L"\\/:");
  return at == std::wstring::npos ? std::wstring::npos : at + 1;
}

bool identify(const std::string& name, BY_HANDLE_FILE_INFORMATION* info) {
  // No access asked and every sharing allowed: works on files that others, or this program, hold open.
  HANDLE h = CreateFileA(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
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
  return end == std::wstring::npos ? std::string() : ansi_from_wide(path.substr(0, end));
}

bool win32_same_file(const std::string& a, const std::string& b) {
  BY_HANDLE_FILE_INFORMATION ia;
  BY_HANDLE_FILE_INFORMATION ib;
  return identify(a, &ia) && identify(b, &ib) && ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber &&
         ia.nFileIndexHigh == ib.nFileIndexHigh && ia.nFileIndexLow == ib.nFileIndexLow;
}

bool win32_is_folder(const std::string& name) {
  const DWORD attributes = GetFileAttributesA(name.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool win32_folder_of_exists(const std::string& name) {
  const std::wstring wide = wide_from_ansi(name);
  const std::size_t end = folder_end(wide);
  if (end == std::wstring::npos) return true;
  // "C:" alone is the drive's current folder, and "\" the drive's root: keep the separator of a root.
  std::wstring folder = wide.substr(0, end);
  if (folder.size() > 1 && (folder.back() == L'\\' || folder.back() == L'/') && folder[folder.size() - 2] != L':') {
    folder.pop_back();
  }
  const DWORD attributes = GetFileAttributesW(folder.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

constexpr PackPlatform kWin32Platform = {win32_own_folder, win32_same_file, win32_is_folder, win32_folder_of_exists};

}  // namespace

PackPlatform pack_platform = kWin32Platform;

const PackPlatform& pack_platform_defaults() {
  return kWin32Platform;
}
