#include "certificate_table.h"

#include "pe_fields.h"
#include "z512/byte_order.h"
#include "z512/firmware/file_io.h"

namespace {

constexpr uint32_t kChecksum = 64;  // in the optional header, the same in its 32-bit and 64-bit forms
constexpr uint16_t kMagic32 = 0x10B;
constexpr uint16_t kMagic64 = 0x20B;
// Where the count of data directories and the directories themselves sit in each form.
constexpr uint32_t kDirectoryCount32 = 92;
constexpr uint32_t kDirectoryCount64 = 108;
constexpr uint32_t kDirectorySize = 8;
constexpr uint32_t kSecurityDirectory = 4;
constexpr uint32_t kOptionalHeaderRead = kDirectoryCount64 + 4 + (kSecurityDirectory + 1) * kDirectorySize;

// A certificate record (WIN_CERTIFICATE): its length including this head, a revision and a type.
constexpr uint32_t kRecordHead = 8;
constexpr uint16_t kRevision1 = 0x0100;
constexpr uint16_t kRevision2 = 0x0200;
constexpr uint32_t kTableAlignment = 8;
// Signing tools write one record; a table of many tiny records is no signature but a way to make us read long.
constexpr int kMaxRecords = 16;

uint64_t align_up(uint64_t value) {
  return (value + kTableAlignment - 1) / kTableAlignment * kTableAlignment;
}

}  // namespace

bool read_certificate_entry(FileHandle file, uint32_t nt_offset, CertificateEntry* entry) {
  *entry = CertificateEntry{};
  uint8_t head[kOptionalHeader];
  if (!file_read_at64(file, head, sizeof head, nt_offset)) return false;
  const uint16_t optional_size = load_le16(head + kOptionalHeaderSize);
  const uint64_t optional = uint64_t{nt_offset} + kOptionalHeader;
  uint8_t header[kOptionalHeaderRead] = {};
  const uint32_t readable = optional_size < sizeof header ? optional_size : sizeof header;
  if (readable < 2 || !file_read_at64(file, header, readable, optional)) return false;

  const uint16_t magic = load_le16(header);
  if (magic != kMagic32 && magic != kMagic64) return true;
  const uint32_t count_at = magic == kMagic64 ? kDirectoryCount64 : kDirectoryCount32;
  const uint32_t entry_at = count_at + 4 + kSecurityDirectory * kDirectorySize;
  if (optional_size < entry_at + kDirectorySize || load_le32(header + count_at) <= kSecurityDirectory) return true;

  entry->address = load_le32(header + entry_at);
  entry->size = load_le32(header + entry_at + 4);
  entry->present = entry->address != 0 || entry->size != 0;
  // The offsets are kept in 32 bits, as every offset of the program proper: refused when they do not fit.
  entry->entry_offset = static_cast<uint32_t>(optional + entry_at);
  entry->checksum_offset = static_cast<uint32_t>(optional + kChecksum);
  return optional + entry_at + kDirectorySize <= UINT32_MAX;
}

bool certificate_table_ends_file(FileHandle file, const CertificateEntry& entry, uint64_t first, uint64_t file_size) {
  const uint64_t start = entry.address;
  const uint64_t end = start + entry.size;
  if (!entry.present || start < first || start % kTableAlignment != 0 || entry.size < kRecordHead || end != file_size) {
    return false;
  }
  uint64_t at = start;
  for (int records = 0; at < end; ++records) {
    uint8_t head[kRecordHead];
    if (records == kMaxRecords || end - at < kRecordHead || !file_read_at64(file, head, sizeof head, at)) {
      return false;
    }
    const uint32_t length = load_le32(head);
    const uint16_t revision = load_le16(head + 4);
    if (length < kRecordHead || length > end - at || (revision != kRevision1 && revision != kRevision2)) return false;
    // Each record starts at an 8-byte step; the last one's padding may be left out at the end of the file.
    at = align_up(at + length);
  }
  return true;
}
