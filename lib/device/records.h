// The boot loader's records as their little-endian wire bytes, field by field, whatever the host's layout.
#pragma once
#include <cstdint>

#include "z512/device/bootloader.h"

void encode_request_header(const RequestHeader& header, uint8_t (&bytes)[kRequestHeaderSize]);
void decode_request_header(const uint8_t (&bytes)[kRequestHeaderSize], RequestHeader* header);
void encode_bootrom_info(const BootromInfo& info, uint8_t (&bytes)[kBootromInfoSize]);
void decode_bootrom_info(const uint8_t (&bytes)[kBootromInfoSize], BootromInfo* info);
void encode_firmware_info(const FirmwareInfo& info, uint8_t (&bytes)[kFirmwareInfoSize]);
void decode_firmware_info(const uint8_t (&bytes)[kFirmwareInfoSize], FirmwareInfo* info);
