// The dump file's name: device name, version and date of the firmware the module reports.
#pragma once
#include <cstddef>

#include "z512/device/bootloader.h"

constexpr std::size_t kDumpNameCapacity = 260;

// Formats "<device>_<major><minor:02>_<date:08X>.bin" into name (at most 258 characters). The device name comes
// from the module: every character that is not safe in a Windows file name becomes '_', so that a faulty module
// cannot make the dump land outside the current folder.
// module: the module's name ("vexousbu:3") when several modules are dumped at once, nullptr otherwise; it is
// added before ".bin" with '-' for its colon ("Z512_105_20090616_vexousbu-3.bin"), so that two modules with the
// same firmware never share a file.
void con_dump_name(const BootromInfo& bootrom, const FirmwareInfo& firmware, const char* module,
                   char (&name)[kDumpNameCapacity]);
