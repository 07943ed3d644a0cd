// Status codes of the device access library.
#pragma once
#include <cstdint>

enum DeviceError : int32_t {
  DEV_OK = 0,
  DEV_NOT_OPEN = 1,           // the handle passed is the invalid value
  DEV_CANNOT_OPEN = 2,        // the device object cannot be opened
  DEV_SIZE_MISMATCH = 3,      // completed, but moved another number of bytes than the data size
  DEV_IO_ERROR = 4,           // refused at once, or completed with failure
  DEV_TIMEOUT = 5,            // no completion within the request timeout
  DEV_INVALID_PARAMETER = 6,  // a record or buffer is missing, or a flash block is above 1024 bytes
  DEV_INTERNAL_ERROR = 7,     // the completion event cannot be created
  DEV_INCOMPATIBLE = 8,       // wrong device type, or a session open reply without the tag
  DEV_INVALID_SIZE = 9,       // firmware size 0 or above the boot loader's maximum
  DEV_NO_MEMORY = 10,         // a transfer buffer cannot be allocated
  DEV_CRC_ERROR = 11,         // the firmware read back does not match the descriptor's CRC-32
  DEV_VERIFY_ERROR = 12,      // the descriptor read back differs in size or CRC-32
  DEV_ABORTED = 13,           // the progress callback asked to stop
  DEV_FLASH_MISMATCH = 14,    // the flash read back differs from the image
};
// How many codes there are (the last one plus one): tables indexed by code have exactly this many entries.
constexpr int32_t DEV_ERROR_COUNT = DEV_FLASH_MISMATCH + 1;
