// Status codes of the firmware image and file library.
#pragma once
#include <cstdint>

enum FileError : int32_t {
  FILE_OK = 0,
  FILE_INVALID_ARGUMENT = 1,  // a required argument is missing
  FILE_NO_MEMORY = 2,         // the image buffer cannot be allocated
  FILE_CANNOT_OPEN = 3,       // the file cannot be opened or created
  FILE_TOO_LARGE = 4,         // larger than the caller's limit, or 4 GiB or more
  FILE_WRONG_FORMAT = 5,      // not a firmware image, or no container in an executable
  FILE_IO_ERROR = 6,          // size unknown, or a read or write failed or fell short
  FILE_CRC_ERROR = 7,         // the container's image does not match its CRC-32
};
// How many codes there are (the last one plus one): tables indexed by code have exactly this many entries.
constexpr int32_t FILE_ERROR_COUNT = FILE_CRC_ERROR + 1;
