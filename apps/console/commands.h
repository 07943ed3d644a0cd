// The bodies of the dump and update commands. They report every outcome on standard output and never end the run.
#pragma once
#include <cstdint>

#include "z512/device/bootloader.h"

void con_dump(DeviceHandle device, const BootromInfo& bootrom, const FirmwareInfo& firmware);
void con_update(DeviceHandle device, const BootromInfo& bootrom, FirmwareInfo& firmware, const char* file_name,
                uint32_t mode);
