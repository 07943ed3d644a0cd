// Where the data appended to a Windows executable begins: the end of its last section's raw data.
#include <cstdint>

#include "z512/byte_order.h"
#include "z512/firmware/file_io.h"
#include "z512/firmware/firmware_files.h"

namespace {

constexpr uint32_t kDosHeaderSize = 64;
constexpr uint16_t kDosMagic = 0x5A4D;  // "MZ"
constexpr uint32_t kLfanewOffset = 60;
constexpr uint32_t kNtHeadersSize = 248;
constexpr uint32_t kPeSignature = 0x00004550;  // "PE\0\0"
constexpr uint32_t kSectionCountOffset = 6;
constexpr uint32_t kOptionalHeaderSizeOffset = 20;
constexpr uint32_t kFileHeaderEnd = 24;  // signature and file header
constexpr uint32_t kSectionHeaderSize = 40;
constexpr uint32_t kRawSizeOffset = 16;
constexpr uint32_t kRawPointerOffset = 20;

}  // namespace

// Offsets come from the file itself, so they are summed in 64 bits: a header cannot wrap an offset around to
// somewhere inside the headers. The loop is bounded by the 16-bit section count.
uint32_t exe_overlay_offset(FileHandle file) {
  uint8_t dos[kDosHeaderSize];
  if (!file_read_at(file, dos, sizeof dos, 0) || load_le16(dos) != kDosMagic) return 0;
  const uint32_t nt_offset = load_le32(dos + kLfanewOffset);
  uint8_t nt[kNtHeadersSize];
  if (!file_read_at64(file, nt, sizeof nt, nt_offset) || load_le32(nt) != kPeSignature) return 0;
  const uint16_t sections = load_le16(nt + kSectionCountOffset);
  uint64_t position = uint64_t{nt_offset} + kFileHeaderEnd + load_le16(nt + kOptionalHeaderSizeOffset);
  uint64_t max = 0;
  for (uint32_t i = 0; i < sections; ++i, position += kSectionHeaderSize) {
    uint8_t section[kSectionHeaderSize];
    if (!file_read_at64(file, section, sizeof section, position)) return 0;
    const uint64_t end = uint64_t{load_le32(section + kRawPointerOffset)} + load_le32(section + kRawSizeOffset);
    if (end > max) max = end;
  }
  // Raw data said to end beyond 4 GiB: no executable is that large; a 32-bit sum would wrap into the headers.
  if (max > UINT32_MAX) return 0;
  return static_cast<uint32_t>(max);
}
