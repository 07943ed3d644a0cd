// The firmware descriptor: what the module's boot loader stores beside the firmware, and what a loaded image
// is described by. Its wire layout (20 bytes, little-endian) is written and read by the device library.
#pragma once
#include <cstdint>

struct FirmwareInfo {
  uint32_t version;  // major << 8 | minor
  uint32_t date;     // packed BCD yyyymmdd
  uint32_t size;     // image length in bytes; 0 from the module: no valid firmware
  uint32_t crc32;    // CRC-32 of the image bytes
  uint32_t mode;     // bit 0: FastRun
};
