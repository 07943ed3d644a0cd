#include "certificate_table.h"

#include "z512/byte_order.h"
#include "z512/firmware/file_io.h"

namespace {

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

bool certificate_table_ends_file(FileHandle file, const ExeSignatureEntry& entry, uint64_t first, uint64_t file_size) {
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
