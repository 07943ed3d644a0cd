/*
 * Builds dump file names from what a module reports; the per-module form is the plain name with
 * the module's own name put in.
 */
#include "dump_name.h"

#include "module_name.h"
#include "z512/firmware/firmware_text.h"

std::string con_dump_name(const BootromInfo& bootrom, const FirmwareInfo& firmware) {
  return fw_dump_name(boot_device_name_text(bootrom), firmware);
}

std::string con_module_dump_name(const BootromInfo& bootrom, const FirmwareInfo& firmware, ModuleId module) {
  std::string module_name = module_name_text(module);
  module_name.replace(module_name.find(':'), 1, "-");
  std::string dump = con_dump_name(bootrom, firmware);
  // The 4 is the length of ".bin", so the insertion lands just before the extension.
  return dump.insert(dump.size() - 4, "_" + module_name);
}
