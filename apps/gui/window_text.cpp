/*
 * Converts the libraries' narrow texts to wide strings and joins them with the window's own words
 * into the lines shown under a firmware descriptor.
 */
#include "window_text.h"

#include <cstdlib>
#include <cwchar>

#include "ui_ops.h"
#include "ui_texts.h"
#include "z512/firmware/firmware_text.h"
#include "z512/utf8.h"

std::wstring ui_wide(const std::string& text) {
  const std::u16string wide = utf16_for_display(text.data(), text.size());
  // Copies one UTF-16 unit to one wchar_t, so a surrogate pair stays two elements.
  return std::wstring(wide.begin(), wide.end());
}

std::wstring ui_device_name(const BootromInfo& bootrom) {
  return ui_wide(boot_device_name_text(bootrom));
}

std::wstring ui_version_text(uint32_t version) {
  return ui_wide(fw_version_text(version));
}

std::wstring ui_descriptor_lines(const FirmwareInfo& info, const wchar_t* no_date, const wchar_t* fastrun) {
  // Null when no date text can be had; no_date then takes its place in the brackets.
  wchar_t* date = ui_format_date(info.date);
  std::wstring lines = std::wstring(L"  ") + ui_text(T_VERSION) + L" " + ui_version_text(info.version) + L" (" +
                       (date != nullptr ? date : no_date) + L"), " + std::to_wstring(info.size) + L" " +
                       ui_text(T_BYTES) + L".\r\n  " + ui_text(T_CRC32) + L" " + ui_wide(fw_crc32_text(info.crc32));
  // The date is already copied into lines, and free accepts null.
  std::free(date);
  if (fastrun != nullptr) lines += std::wstring(L", ") + ui_text(T_FASTRUN) + L" " + fastrun;
  return lines + L"\r\n";
}
