/*
 * Gives the English text of a device or file status code by looking the code up in a constant
 * table. An entry's position is the code it describes: device code 5 is "Device I/O timeout". Both
 * lookups hand code_table_entry the same fallback text for a code without an entry.
 */
#include "status_texts.h"

#include "z512/code_table.h"
#include "z512/device/device_error.h"
#include "z512/firmware/file_error.h"

namespace {

// The same words are the same constant in both tables.
constexpr const char* kNoError = "No error";
constexpr const char* kInvalidParameters = "Invalid call parameters";
constexpr const char* kNoMemory = "Not enough memory";
constexpr const char* kCrcError = "CRC error";
constexpr const char* kUndefined = "Undefined error";

constexpr const char* kDeviceTexts[] = {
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
    "Flash content mismatch",
};
// Only the count is checked, not the order: two swapped texts would still compile and describe the
// wrong codes.
static_assert(sizeof kDeviceTexts / sizeof kDeviceTexts[0] == DEV_ERROR_COUNT, "one text per device status code");

constexpr const char* kFileTexts[] = {
    kNoError,         kInvalidParameters,  kNoMemory,        "Cannot open file",
    "File too large", "Wrong file format", "File I/O error", kCrcError,
};
static_assert(sizeof kFileTexts / sizeof kFileTexts[0] == FILE_ERROR_COUNT, "one text per file status code");

}  // namespace

const char* device_error_text(int32_t code) {
  return code_table_entry(kDeviceTexts, code, kUndefined);
}
const char* file_error_text(int32_t code) {
  return code_table_entry(kFileTexts, code, kUndefined);
}
