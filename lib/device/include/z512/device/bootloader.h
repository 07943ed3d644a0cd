// The boot loader's request set and the records that cross the wire.
#pragma once
#include <cstdint>

#include "z512/device/device.h"
#include "z512/firmware/firmware_info.h"

struct RequestHeader {
  uint16_t direction;  // 1: module to host; 0: host to module (or no data)
  uint16_t request;    // always 15
  uint16_t value;      // flash: address bits 0..15
  uint16_t index;      // high byte: command; low byte: flash address bits 16..23
};

struct BootromInfo {
  uint16_t bootrom_version;  // major << 8 | minor
  uint16_t page_size;
  uint32_t max_firmware_size;
  char device_name[8];  // NUL-terminated after a successful read: at most 7 characters
};

constexpr uint32_t kRequestHeaderSize = 8;
constexpr uint32_t kBootromInfoSize = 16;
constexpr uint32_t kFirmwareInfoSize = 20;
constexpr uint32_t kMaxFlashBlock = 1024;

int boot_open_session(DeviceHandle handle, DeviceError* status);
int boot_close_session(DeviceHandle handle, DeviceError* status);
int boot_get_info(DeviceHandle handle, BootromInfo* info, DeviceError* status);
int boot_read_firmware_info(DeviceHandle handle, FirmwareInfo* info, DeviceError* status);
int boot_write_firmware_info(DeviceHandle handle, const FirmwareInfo* info, DeviceError* status);
int boot_read_flash(DeviceHandle handle, void* buffer, uint32_t address, uint32_t length, DeviceError* status);
int boot_write_flash(DeviceHandle handle, const void* buffer, uint32_t address, uint32_t length, DeviceError* status);
