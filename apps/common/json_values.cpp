#include "json_values.h"


#include "z512/firmware/firmware_text.h"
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
  const std::string text = fw_calendar_date_text(bcd_date);
  if (text.empty()) return nullptr;
  return text;
}

JsonValue json_firmware(const FirmwareInfo& firmware, bool with_mode) {
  if (firmware.size == 0) return nullptr;
  JsonValue value = {{"version", fw_version_text(firmware.version)},
                          {"date", json_date(firmware.date)},
                          {"size", firmware.size},
                          {"crc32", fw_crc32_text(firmware.crc32)}};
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
