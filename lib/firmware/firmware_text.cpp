/*
 * Turns the fields of a firmware descriptor into text: single values, a one-line description, the
 * first difference between two descriptors, and a dump file name. The longer texts are put
 * together from the small formatters, and no state is kept between calls. Dates are packed BCD,
 * one decimal digit in each four bits, so printing them in hexadecimal already shows their digits.
 */
#include "z512/firmware/firmware_text.h"

#include <cstdio>
#include <cstring>

namespace {

std::string hex8(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%08lX", static_cast<unsigned long>(value));
  return text;
}

// Reads the digits from the highest down: 0x2009 with 4 digits gives 2009. The flag is only ever
// cleared here, so the caller sets it to true once and can collect the outcome of several calls in
// it.
unsigned bcd_value(uint32_t bcd, int digits, bool* valid) {
  unsigned value = 0;
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) {
    const unsigned digit = (bcd >> shift) & 0xF;
    if (digit > 9) *valid = false;
    value = value * 10 + digit;
  }
  return value;
}

bool safe_in_file_name(unsigned char c) {
  // The range test also keeps out the zero byte, which strchr would find as the end of its list.
  // Bytes from 0x80 up pass unchanged.
  return c >= 0x20 && c != 0x7F && std::strchr("\\/:*?\"<>|", c) == nullptr;
}

}  // namespace

std::string fw_version_text(uint32_t version) {
  char text[32];
  // The minor number fills two places, so 0x0105 reads "1.05" and not "1.5".
  std::snprintf(text, sizeof text, "%lu.%02lu", static_cast<unsigned long>(version >> 8),
                static_cast<unsigned long>(version & 0xFF));
  return text;
}

std::string fw_date_text(uint32_t bcd_date) {
  return hex8(bcd_date);
}

std::string fw_calendar_date_text(uint32_t bcd_date) {
  bool valid = true;
  const unsigned year = bcd_value(bcd_date >> 16, 4, &valid);
  const unsigned month = bcd_value((bcd_date >> 8) & 0xFF, 2, &valid);
  const unsigned day = bcd_value(bcd_date & 0xFF, 2, &valid);
  static const unsigned kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  // The month is checked before it indexes the table. February has 29 days there, so the last test
  // turns that day down outside leap years. An undated 0 gives an empty text.
  if (!valid || year == 0 || month < 1 || month > 12 || day < 1 || day > kDays[month - 1] ||
      (month == 2 && day == 29 && !leap)) {
    return std::string();
  }
  char text[32];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u", year, month, day);
  return text;
}

std::string fw_crc32_text(uint32_t crc32) {
  return hex8(crc32);
}

std::string fw_version_and_date_text(const FirmwareInfo& firmware) {
  return fw_version_text(firmware.version) + " (" + fw_date_text(firmware.date) + ")";
}

std::string fw_descriptor_text(const FirmwareInfo& firmware, bool with_mode) {
  std::string line = fw_version_and_date_text(firmware) + ", size " + std::to_string(firmware.size) +
                     ", crc32 = " + fw_crc32_text(firmware.crc32);
  if (with_mode) line += ", mode = " + hex8(firmware.mode);
  return line;
}

// Stops at the first field that differs, in the order below, and returns true for a difference.
// The output may be null when only the answer matters.
bool fw_descriptor_difference(const FirmwareInfo& held, const FirmwareInfo& expected, bool compare_date,
                              bool compare_mode, DescriptorDifference* difference) {
  DescriptorDifference found;
  if (held.version != expected.version) {
    found = {"version", fw_version_text(held.version), fw_version_text(expected.version)};
  } else if (compare_date && held.date != expected.date) {
    found = {"date", fw_date_text(held.date), fw_date_text(expected.date)};
  } else if (held.size != expected.size) {
    found = {"size", std::to_string(held.size), std::to_string(expected.size)};
  } else if (held.crc32 != expected.crc32) {
    found = {"crc32 =", fw_crc32_text(held.crc32), fw_crc32_text(expected.crc32)};
  } else if (compare_mode && held.mode != expected.mode) {
    found = {"mode", std::to_string(held.mode), std::to_string(expected.mode)};
  } else {
    return false;
  }
  if (difference != nullptr) *difference = found;
  return true;
}

// Version 0x0105 dated 0x20090616 gives "105_20090616".
std::string fw_name_tag(const FirmwareInfo& firmware) {
  char text[32];
  std::snprintf(text, sizeof text, "%lu%02lu_", static_cast<unsigned long>(firmware.version >> 8),
                static_cast<unsigned long>(firmware.version & 0xFF));
  return text + fw_date_text(firmware.date);
}

std::string fw_dump_name(const std::string& device_name, const FirmwareInfo& firmware) {
  std::string name;
  for (const char c : device_name) name += safe_in_file_name(static_cast<unsigned char>(c)) ? c : '_';
  return name + "_" + fw_name_tag(firmware) + ".bin";
}
