/*
 * Converts the three boot loader records between host structs and byte arrays of fixed size. Each
 * encoder has a decoder that uses the same byte offsets, so a change to one side must be made to
 * the other or a round trip breaks. The array reference parameters carry the size in their type,
 * so a buffer of another length does not compile. Nothing here checks a value: decoding accepts
 * whatever the bytes say.
 */
#include "records.h"

#include "z512/byte_order.h"

namespace {

// The records' fields add up to their wire sizes, so nothing is lost or padded in either direction.
static_assert(sizeof(RequestHeader) == kRequestHeaderSize, "RequestHeader is 8 bytes on the wire");
// Two 16-bit fields, one 32-bit field and eight name characters: 2 + 2 + 4 + 8 = 16.
static_assert(sizeof(BootromInfo) == kBootromInfoSize, "BootromInfo is 16 bytes on the wire");
static_assert(sizeof(FirmwareInfo) == kFirmwareInfoSize, "FirmwareInfo is 20 bytes on the wire");

}  // namespace

void encode_request_header(const RequestHeader& header, uint8_t (&bytes)[kRequestHeaderSize]) {
  store_le16(bytes, header.direction);
  store_le16(bytes + 2, header.request);
  store_le16(bytes + 4, header.value);
  store_le16(bytes + 6, header.index);
}

void decode_request_header(const uint8_t (&bytes)[kRequestHeaderSize], RequestHeader* header) {
  header->direction = load_le16(bytes);
  header->request = load_le16(bytes + 2);
  header->value = load_le16(bytes + 4);
  header->index = load_le16(bytes + 6);
}

void encode_bootrom_info(const BootromInfo& info, uint8_t (&bytes)[kBootromInfoSize]) {
  store_le16(bytes, info.bootrom_version);
  store_le16(bytes + 2, info.page_size);
  store_le32(bytes + 4, info.max_firmware_size);
  for (int i = 0; i < 8; ++i) bytes[8 + i] = static_cast<uint8_t>(info.device_name[i]);
}

void decode_bootrom_info(const uint8_t (&bytes)[kBootromInfoSize], BootromInfo* info) {
  info->bootrom_version = load_le16(bytes);
  info->page_size = load_le16(bytes + 2);
  info->max_firmware_size = load_le32(bytes + 4);
  // All eight bytes are taken as they come and no NUL is added, so a name that fills the field is
  // unterminated here.
  for (int i = 0; i < 8; ++i) info->device_name[i] = static_cast<char>(bytes[8 + i]);
}

void encode_firmware_info(const FirmwareInfo& info, uint8_t (&bytes)[kFirmwareInfoSize]) {
  store_le32(bytes, info.version);
  store_le32(bytes + 4, info.date);
  store_le32(bytes + 8, info.size);
  store_le32(bytes + 12, info.crc32);
  store_le32(bytes + 16, info.mode);
}

void decode_firmware_info(const uint8_t (&bytes)[kFirmwareInfoSize], FirmwareInfo* info) {
  info->version = load_le32(bytes);
  info->date = load_le32(bytes + 4);
  info->size = load_le32(bytes + 8);
  info->crc32 = load_le32(bytes + 12);
  info->mode = load_le32(bytes + 16);
}
