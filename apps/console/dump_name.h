// The dump file's name: device name, version and date of the firmware the module reports.
#pragma once
#include <string>

#include "z512/device/bootloader.h"
#include "z512/device/device.h"

// "<device>_<major><minor:02>_<date:08X>.bin" (fw_dump_name): every character of the module's device name that is
// not safe in a Windows file name becomes '_', so that a faulty module cannot make the dump land outside the
// current folder.
std::string con_dump_name(const BootromInfo& bootrom, const FirmwareInfo& firmware);

// The dump name with the module's name before ".bin", its colon a '-' ("Z512_105_20090616_vexousbu-3.bin"), so
// that the dumps of several modules keep apart in one folder.
std::string con_module_dump_name(const BootromInfo& bootrom, const FirmwareInfo& firmware, ModuleId module);
