// The boot loader's records as their little-endian wire bytes, field by field, whatever the host's layout.
#pragma once
#include <cstdint>

#include "z512/device/bootloader.h"

// The head of every request: what the driver hands the boot loader.
struct RequestHeader {
  uint16_t direction;  // 1: module to host; 0: host to module (or no data)
  uint16_t request;    // always 15
  uint16_t value;      // flash: address bits 0..15
  uint16_t index;      // high byte: command; low byte: flash address bits 16..23
};

constexpr uint32_t kRequestHeaderSize = 8;
constexpr uint32_t kBootromInfoSize = 16;
constexpr uint32_t kFirmwareInfoSize = 20;

void encode_request_header(const RequestHeader& header, uint8_t (&bytes)[kRequestHeaderSize]);
void decode_request_header(const uint8_t (&bytes)[kRequestHeaderSize], RequestHeader* header);
void encode_bootrom_info(const BootromInfo& info, uint8_t (&bytes)[kBootromInfoSize]);
void decode_bootrom_info(const uint8_t (&bytes)[kBootromInfoSize], BootromInfo* info);
void encode_firmware_info(const FirmwareInfo& info, uint8_t (&bytes)[kFirmwareInfoSize]);
void decode_firmware_info(const uint8_t (&bytes)[kFirmwareInfoSize], FirmwareInfo* info);
