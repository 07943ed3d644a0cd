#include "dump_name.h"

#include <cstdio>
#include <cstring>

#include "module_name.h"

namespace {

bool safe_in_file_name(unsigned char c) {
  return c >= 0x20 && c != 0x7F && std::strchr("\\/:*?\"<>|", c) == nullptr;
}

}  // namespace

void con_dump_name(const BootromInfo& bootrom, const FirmwareInfo& firmware, char (&name)[kDumpNameCapacity]) {
  char device[sizeof bootrom.device_name] = {};
  for (std::size_t i = 0; i + 1 < sizeof device && bootrom.device_name[i] != '\0'; ++i) {
    const auto c = static_cast<unsigned char>(bootrom.device_name[i]);
    device[i] = safe_in_file_name(c) ? static_cast<char>(c) : '_';
  }
  std::snprintf(name, kDumpNameCapacity - 1, "%s_%lu%02lu_%08lX.bin", device,
                static_cast<unsigned long>(firmware.version >> 8), static_cast<unsigned long>(firmware.version & 0xFF),
                static_cast<unsigned long>(firmware.date));
}

std::string con_module_dump_name(const BootromInfo& bootrom, const FirmwareInfo& firmware, ModuleId module) {
  char name[kDumpNameCapacity];
  con_dump_name(bootrom, firmware, name);
  std::string module_name = module_name_text(module);
  module_name.replace(module_name.find(':'), 1, "-");
  std::string dump = name;
  return dump.insert(dump.size() - 4, "_" + module_name);
}
