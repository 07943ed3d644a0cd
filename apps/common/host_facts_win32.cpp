/*
 * Gets the computer name and full paths from the wide Win32 calls and converts the results to
 * UTF-8.
 */
#include <windows.h>

#include <string>

#include "host_facts.h"
#include "z512/utf8.h"

std::string host_computer_name() {
  wchar_t name[256];
  DWORD length = sizeof name / sizeof name[0];
  if (!GetComputerNameExW(ComputerNameDnsHostname, name, &length)) return "";
  return utf8_from_utf16(reinterpret_cast<const char16_t*>(name), length);
}

std::string host_full_path(const char* name) {
  std::wstring wide;
  if (!wide_from_utf8(name, wide)) return name;
  // With no buffer the call returns the size including the NUL, with one the length without it: 5,
  // then 4 for "C:\a". A length not below needed means the path did not fit.
  const DWORD needed = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (needed == 0) return name;
  std::wstring full(needed, L'\0');
  const DWORD length = GetFullPathNameW(wide.c_str(), needed, &full[0], nullptr);
  if (length == 0 || length >= needed) return name;
  return utf8_from_utf16(reinterpret_cast<const char16_t*>(full.data()), length);
}
