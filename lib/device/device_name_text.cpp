/*
 * Turns a boot loader's device name into text, each character outside printable ASCII replaced
 * unless stand_in is NUL.
 */
#include <cstddef>

#include "z512/device/bootloader.h"

std::string boot_device_name_text(const BootromInfo& bootrom, char stand_in) {
  std::string name;
  for (std::size_t i = 0; i < sizeof bootrom.device_name && bootrom.device_name[i] != '\0'; ++i) {
    const char c = bootrom.device_name[i];
    const bool printable = c >= 0x20 && c < 0x7F;
    name += printable || stand_in == '\0' ? c : stand_in;
  }
  return name;
}
