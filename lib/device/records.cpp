#include "records.h"

namespace {

// The records' fields add up to their wire sizes, so nothing is lost or padded in either direction.
static_assert(sizeof(RequestHeader) == kRequestHeaderSize, "RequestHeader is 8 bytes on the wire");
static_assert(sizeof(BootromInfo) == kBootromInfoSize, "BootromInfo is 16 bytes on the wire");
static_assert(sizeof(FirmwareInfo) == kFirmwareInfoSize, "FirmwareInfo is 20 bytes on the wire");

void put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint16_t get16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t get32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

}  // namespace

void encode_request_header(const RequestHeader& header, uint8_t (&bytes)[kRequestHeaderSize]) {
  put16(bytes, header.direction);
  put16(bytes + 2, header.request);
  put16(bytes + 4, header.value);
  put16(bytes + 6, header.index);
}

void decode_request_header(const uint8_t (&bytes)[kRequestHeaderSize], RequestHeader* header) {
  header->direction = get16(bytes);
  header->request = get16(bytes + 2);
  header->value = get16(bytes + 4);
  header->index = get16(bytes + 6);
}

void encode_bootrom_info(const BootromInfo& info, uint8_t (&bytes)[kBootromInfoSize]) {
  put16(bytes, info.bootrom_version);
  put16(bytes + 2, info.page_size);
  put32(bytes + 4, info.max_firmware_size);
  for (int i = 0; i < 8; ++i) bytes[8 + i] = static_cast<uint8_t>(info.device_name[i]);
}

void decode_bootrom_info(const uint8_t (&bytes)[kBootromInfoSize], BootromInfo* info) {
  info->bootrom_version = get16(bytes);
  info->page_size = get16(bytes + 2);
  info->max_firmware_size = get32(bytes + 4);
  for (int i = 0; i < 8; ++i) info->device_name[i] = static_cast<char>(bytes[8 + i]);
}

void encode_firmware_info(const FirmwareInfo& info, uint8_t (&bytes)[kFirmwareInfoSize]) {
  put32(bytes, info.version);
  put32(bytes + 4, info.date);
  put32(bytes + 8, info.size);
  put32(bytes + 12, info.crc32);
  put32(bytes + 16, info.mode);
}

void decode_firmware_info(const uint8_t (&bytes)[kFirmwareInfoSize], FirmwareInfo* info) {
  info->version = get32(bytes);
  info->date = get32(bytes + 4);
  info->size = get32(bytes + 8);
  info->crc32 = get32(bytes + 12);
  info->mode = get32(bytes + 16);
}
