// Whole firmware images to and from the module's flash, page by page, with progress and abort.
#pragma once
#include <cstdint>

#include "z512/device/bootloader.h"

// Given a percentage 0..100; nonzero to go on, zero to stop the transfer with DEV_ABORTED.
using ProgressCallback = int (*)(unsigned percent);

// Reads the firmware the descriptor describes into a new malloc'ed buffer, checked against its CRC-32; nonzero on
// success.
int fw_read_from_device(DeviceHandle handle, const BootromInfo* bootrom, const FirmwareInfo* info, uint8_t** image,
                        ProgressCallback progress, DeviceError* status);
// Programs image page by page (0xFF fill), writes the descriptor and verifies it by reading it back;
// nonzero on success, and info then holds the descriptor as the module reported it. pages_written (optional)
// counts the flash pages the module accepted: after a failure, nonzero means the flash no longer holds the old
// firmware whole.
int fw_write_to_device(DeviceHandle handle, const BootromInfo* bootrom, FirmwareInfo* info, const uint8_t* image,
                       ProgressCallback progress, DeviceError* status, uint32_t* pages_written = nullptr);
// Reads back every page of the image that info describes (its size) and compares it with image, stopping at the
// first difference: DEV_FLASH_MISMATCH, with that flash address in *first_difference (which may be null).
// Writes nothing to the module; nonzero when every page matched.
int fw_verify_on_device(DeviceHandle handle, const BootromInfo* bootrom, const FirmwareInfo* info, const uint8_t* image,
                        uint32_t* first_difference, ProgressCallback progress, DeviceError* status);
