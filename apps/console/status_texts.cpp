/*
 * Translates status codes into fixed texts by using the code as an index into one of two tables.
 * The same number differs between them: 3 is "IOCTL size mismatch" for a device and "Cannot open
 * file" for a file.
 */
#include "status_texts.h"

#include <array>

namespace {

// The same words are the same constant in both tables.
constexpr const char* kNoError = "No error";
constexpr const char* kInvalidParameters = "Invalid call parameters";
constexpr const char* kNoMemory = "Not enough memory";
constexpr const char* kCrcError = "CRC error";
constexpr const char* kUndefined = "Undefined error";

// Position is the code, so order matters. An entry missing from the end would be a null pointer,
// which lookup would return.
constexpr std::array<const char*, 14> kDeviceTexts = {
    kNoError,
    "Device not open",
    "Cannot open device",
    "IOCTL size mismatch",
    "Device I/O error",
    "Device I/O timeout",
    kInvalidParameters,
    "Internal error",
    "Incompatible device",
    "Invalid firmware size",
    kNoMemory,
    kCrcError,
    "Verification error",
    "User aborted operation",
};

constexpr std::array<const char*, 8> kFileTexts = {
    kNoError,         kInvalidParameters,  kNoMemory,        "Cannot open file",
    "File too large", "Wrong file format", "File I/O error", kCrcError,
};

// Codes are taken as unsigned, so a negative code gets the catch-all text.
template <std::size_t N>
const char* lookup(const std::array<const char*, N>& table, int32_t code) {
  // -1 becomes 4294967295, far past either table, so one comparison covers both ends.
  const auto index = static_cast<uint32_t>(code);
  return index < table.size() ? table[index] : kUndefined;
}

}  // namespace

const char* device_error_text(int32_t code) {
  return lookup(kDeviceTexts, code);
}
const char* file_error_text(int32_t code) {
  return lookup(kFileTexts, code);
}
