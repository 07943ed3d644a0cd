/*
 * Formats versions and firmware descriptors, the descriptor's line starting with the version text.
 */
#include "firmware_text.h"

#include <cstdio>

#include "version_text.h"

std::string con_version_text(uint32_t version) {
  return version_text(version);
}

std::string con_firmware_text(const FirmwareInfo& firmware, bool with_mode) {
  char text[128];
  // The casts match %lX and %lu, as uint32_t need not be unsigned long.
  std::snprintf(text, sizeof text, "%s (%08lX), size %lu, crc32 = %08lX", con_version_text(firmware.version).c_str(),
                static_cast<unsigned long>(firmware.date), static_cast<unsigned long>(firmware.size),
                static_cast<unsigned long>(firmware.crc32));
  std::string line = text;
  if (with_mode) {
    // The buffer can be reused because line already holds a copy of the first part.
    std::snprintf(text, sizeof text, ", mode = %08lX", static_cast<unsigned long>(firmware.mode));
    line += text;
  }
  return line;
}
