// The boot loader's request set on an opened module, and the records it answers with. Each call sends one or
// two requests and returns nonzero on success; on failure status gets DEV_NOT_OPEN for the invalid handle,
// DEV_INVALID_PARAMETER for a missing record or buffer or a flash block above 1024 bytes, or the failed request's
// code (DEV_SIZE_MISMATCH, DEV_IO_ERROR, DEV_TIMEOUT, DEV_INTERNAL_ERROR).
#pragma once
#include <cstdint>
#include <string>

#include "z512/device/device.h"
#include "z512/firmware/firmware_info.h"

struct BootromInfo {
  uint16_t bootrom_version;  // major << 8 | minor
  uint16_t page_size;
  uint32_t max_firmware_size;
  char device_name[8];  // NUL-terminated after a successful read: at most 7 characters
};

// The device name as text: its bytes up to the first NUL, all 8 when there is none. The name is ASCII, but a faulty
// module may send any byte: with a stand_in other than '\0', every byte that is not printable ASCII (a control
// character, DEL, or above 127) shows as stand_in, so that the name stays on one line; otherwise bytes are kept.
std::string boot_device_name_text(const BootromInfo& bootrom, char stand_in = '\0');

// Opens a session, checking the module's tag (DEV_INCOMPATIBLE without it); nonzero on success.
int boot_open_session(DeviceHandle handle, DeviceError* status);
// Closes the session; nonzero on success.
int boot_close_session(DeviceHandle handle, DeviceError* status);
// Reads the boot loader's version, page size, largest firmware and device name into info; nonzero on success.
int boot_get_info(DeviceHandle handle, BootromInfo* info, DeviceError* status);
// Reads the descriptor of the firmware in flash into info (size 0: no valid firmware); nonzero on success.
int boot_read_firmware_info(DeviceHandle handle, FirmwareInfo* info, DeviceError* status);
// Writes info as the descriptor of the firmware in flash; nonzero on success.
int boot_write_firmware_info(DeviceHandle handle, const FirmwareInfo* info, DeviceError* status);
// Reads length bytes (at most 1024) of flash from the 24-bit address into buffer; nonzero on success.
int boot_read_flash(DeviceHandle handle, void* buffer, uint32_t address, uint32_t length, DeviceError* status);
// Writes length bytes (at most 1024) from buffer into flash at the 24-bit address; nonzero on success.
int boot_write_flash(DeviceHandle handle, const void* buffer, uint32_t address, uint32_t length, DeviceError* status);
