#include "json_values.h"

#include <cstdio>

#include "version_text.h"
#include "z512/utf8.h"

namespace {

// The length of the valid UTF-8 sequence at text (surrogates excluded), or 0 when none starts there.
std::size_t valid_sequence(const std::string& text, std::size_t at) {
  const std::size_t size = utf8_sequence_length(static_cast<unsigned char>(text[at]));
  if (size > text.size() - at) return 0;
  std::u16string unit;
  if (!utf16_from_utf8(text.data() + at, size, unit)) return 0;
  // A three-byte surrogate form (WTF-8) is a lone unit, which JSON's UTF-8 cannot hold.
  if (unit.size() == 1 && unit[0] >= 0xD800 && unit[0] <= 0xDFFF) return 0;
  return size;
}

unsigned bcd_value(uint32_t bcd, int digits, bool* valid) {
  unsigned value = 0;
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) {
    const unsigned digit = (bcd >> shift) & 0xF;
    if (digit > 9) *valid = false;
    value = value * 10 + digit;
  }
  return value;
}

}  // namespace

JsonValue json_text(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t size = valid_sequence(text, at);
    if (size == 0) {
      out += "\xEF\xBF\xBD";  // U+FFFD
      ++at;
    } else {
      out.append(text, at, size);
      at += size;
    }
  }
  return out;
}

JsonValue json_date(uint32_t bcd_date) {
  bool valid = true;
  const unsigned year = bcd_value(bcd_date >> 16, 4, &valid);
  const unsigned month = bcd_value((bcd_date >> 8) & 0xFF, 2, &valid);
  const unsigned day = bcd_value(bcd_date & 0xFF, 2, &valid);
  static const unsigned kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  if (!valid || year == 0 || month < 1 || month > 12 || day < 1 || day > kDays[month - 1] ||
      (month == 2 && day == 29 && !leap)) {
    return nullptr;
  }
  char text[32];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u", year, month, day);
  return text;
}

JsonValue json_firmware(const FirmwareInfo& firmware, bool with_mode) {
  if (firmware.size == 0) return nullptr;
  char crc[16];
  std::snprintf(crc, sizeof crc, "%08lX", static_cast<unsigned long>(firmware.crc32));
  JsonValue value = {{"version", version_text(firmware.version)},
                          {"date", json_date(firmware.date)},
                          {"size", firmware.size},
                          {"crc32", crc}};
  if (with_mode) value["mode"] = firmware.mode;
  return value;
}

JsonValue json_error(int32_t code, const char* text) {
  return {{"code", code}, {"text", json_text(text != nullptr ? text : "")}};
}

std::string json_line(const JsonValue& record) {
  // Strings are valid already (json_text); replacing rather than throwing keeps a record whole in any case.
  return record.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}
