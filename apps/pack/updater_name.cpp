#include "updater_name.h"

#include <cstdio>

std::string updater_name(const FirmwareInfo& firmware) {
  char name[64];
  std::snprintf(name, sizeof name, "z512fwgui_%lu%02lu_%08lX.exe", static_cast<unsigned long>(firmware.version >> 8),
                static_cast<unsigned long>(firmware.version & 0xFF), static_cast<unsigned long>(firmware.date));
  return name;
}
