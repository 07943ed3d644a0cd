// Versions and firmware descriptors as the console's lines show them.
#pragma once
#include <cstdint>
#include <string>

#include "z512/firmware/firmware_info.h"

// "1.05": the major, a point, and the minor in two digits.
std::string con_version_text(uint32_t version);
// "1.05 (20090616), size 20000, crc32 = 90EA44BB", and ", mode = 00000000" after it when asked for.
std::string con_firmware_text(const FirmwareInfo& firmware, bool with_mode);
