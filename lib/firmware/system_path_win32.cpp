#include <windows.h>

#include "z512/firmware/system_path.h"
#include "z512/utf8.h"

namespace {

bool starts_with(const std::wstring& text, const wchar_t* prefix) {
  return text.compare(0, std::char_traits<wchar_t>::length(prefix), prefix) == 0;
}

// The usual calls take a full path of fewer than MAX_PATH units, and a folder leaves room for an 8.3 name.
constexpr DWORD kUsualPathLimit = MAX_PATH - 12;

}  // namespace

bool system_path(FileName name, std::wstring& path) {
  if (name.narrow != nullptr) {
    if (!wide_from_utf8(name.narrow, path)) return false;
  } else if (name.wide != nullptr) {
    path = name.wide;
  } else {
    return false;
  }
  // Short names keep the system's own handling (relative parts, CON, trailing dots), as do device names.
  if (path.empty() || starts_with(path, L"\\\\?\\") || starts_with(path, L"\\\\.\\")) return true;
  const DWORD needed = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (needed == 0 || needed <= kUsualPathLimit) return true;
  std::wstring full(needed, L'\0');
  const DWORD length = GetFullPathNameW(path.c_str(), needed, &full[0], nullptr);
  if (length == 0 || length >= needed) return true;
  full.resize(length);
  if (starts_with(full, L"\\\\?\\") || starts_with(full, L"\\\\.\\")) {
    path = full;
  } else if (starts_with(full, L"\\\\")) {
    path = L"\\\\?\\UNC\\" + full.substr(2);
  } else {
    path = L"\\\\?\\" + full;
  }
  return true;
}
