// The bodies of the dump, update and verify commands, and of the look into a file. They report every outcome on
// standard output and never end the run; each says whether it did what it was asked.
#pragma once
#include <cstdint>

#include "z512/device/bootloader.h"

bool con_dump(DeviceHandle device, const BootromInfo& bootrom, const FirmwareInfo& firmware);
// With verify, every page is read back after the update and compared with the file's image.
bool con_update(DeviceHandle device, const BootromInfo& bootrom, FirmwareInfo& firmware, const char* file_name,
                uint32_t mode, bool verify);
// Compares what the module holds (firmware: its descriptor) with the firmware of the file; writes nothing.
bool con_verify(DeviceHandle device, const BootromInfo& bootrom, const FirmwareInfo& firmware, const char* file_name);
// What the file holds, with no module: true when it holds a valid image.
bool con_file_info(const char* file_name);
