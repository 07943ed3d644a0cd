// The values that the programs' JSON records share, made in one place: texts, firmware descriptors, errors.
// Built on nlohmann-json; every string a record holds passes through json_text first, so that writing a record
// never fails on bytes that are no UTF-8.
#pragma once
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "z512/firmware/firmware_info.h"

// Objects keep their fields in the order they were set, as the records list them.
using JsonValue = nlohmann::ordered_json;

// A JSON string of text that should be UTF-8: valid sequences stay as they are; each byte that starts no valid
// sequence (a stray byte above 127, a cut-off or overlong sequence, an encoded surrogate) becomes U+FFFD, as a
// console window shows it. A device name from a faulty module or a Windows name with a lone surrogate thus
// still gives valid UTF-8 JSON.
JsonValue json_text(const std::string& text);

// The packed BCD date yyyymmdd as "2009-06-16"; null when it is no valid calendar date.
JsonValue json_date(uint32_t bcd_date);

// FW: {"version": "1.05", "date": "2009-06-16", "size": 20000, "crc32": "90EA44BB", "mode": 0}, the mode only
// with_mode (a file's firmware has none); null when size is 0, which means no valid firmware.
JsonValue json_firmware(const FirmwareInfo& firmware, bool with_mode);

// An error: {"code": 5, "text": "Device I/O timeout"}, a device or file status code and its text.
JsonValue json_error(int32_t code, const char* text);

// The record as one line of JSON, ended by "\n".
std::string json_line(const JsonValue& record);
