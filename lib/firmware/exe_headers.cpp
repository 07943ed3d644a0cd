// The one reader of a Windows executable's headers: the DOS header, the NT headers and the section table.
#include "z512/firmware/exe_headers.h"

#include <cstdint>

#include "z512/byte_order.h"
#include "z512/firmware/file_io.h"
#include "z512/firmware/firmware_files.h"

namespace {

constexpr uint32_t kDosHeaderSize = 64;
constexpr uint16_t kDosMagic = 0x5A4D;  // "MZ"
constexpr uint32_t kLfanewOffset = 60;  // in the DOS header: where the NT headers start

// The NT headers are read at once as far as the standard 32-bit optional header reaches: every field read here
// lies within, in the 64-bit form as well.
constexpr uint32_t kNtHeadersSize = 248;
constexpr uint32_t kPeSignature = 0x00004550;  // "PE\0\0"
// In the NT headers: the signature, then the file header's fields, then the optional header.
constexpr uint32_t kSectionCount = 6;
constexpr uint32_t kSymbolTablePointer = 12;
constexpr uint32_t kOptionalHeaderSize = 20;
constexpr uint32_t kOptionalHeader = 24;

// In the optional header: the same in its 32-bit and 64-bit forms...
constexpr uint32_t kChecksum = 64;
constexpr uint32_t kSubsystem = 68;
// ...and where the count of data directories and the directories themselves sit in each form.
constexpr uint16_t kMagic32 = 0x10B;
constexpr uint16_t kMagic64 = 0x20B;
constexpr uint32_t kDirectoryCount32 = 92;
constexpr uint32_t kDirectoryCount64 = 108;
constexpr uint32_t kDirectorySize = 8;
constexpr uint32_t kSecurityDirectory = 4;
static_assert(kOptionalHeader + kDirectoryCount64 + 4 + (kSecurityDirectory + 1) * kDirectorySize <= kNtHeadersSize,
              "the security directory entry lies within the NT headers read");

// In a section header.
constexpr uint32_t kSectionHeaderSize = 40;
constexpr uint32_t kRawSizeOffset = 16;
constexpr uint32_t kRawPointerOffset = 20;

// The signature's directory entry, read only within the optional header's stated size. The NT headers start
// within the first 2 GiB (the read refuses more), so the offsets fit in 32 bits.
ExeSignatureEntry signature_entry(const uint8_t* nt, uint32_t nt_offset) {
  ExeSignatureEntry entry;
  const uint16_t optional_size = load_le16(nt + kOptionalHeaderSize);
  const uint8_t* optional = nt + kOptionalHeader;
  if (optional_size < 2) return entry;
  const uint16_t magic = load_le16(optional);
  if (magic != kMagic32 && magic != kMagic64) return entry;
  const uint32_t count_at = magic == kMagic64 ? kDirectoryCount64 : kDirectoryCount32;
  const uint32_t entry_at = count_at + 4 + kSecurityDirectory * kDirectorySize;
  if (optional_size < entry_at + kDirectorySize || load_le32(optional + count_at) <= kSecurityDirectory) return entry;

  entry.address = load_le32(optional + entry_at);
  entry.size = load_le32(optional + entry_at + 4);
  entry.present = entry.address != 0 || entry.size != 0;
  entry.entry_offset = nt_offset + kOptionalHeader + entry_at;
  entry.checksum_offset = nt_offset + kOptionalHeader + kChecksum;
  return entry;
}

}  // namespace

// Offsets come from the file itself, so they are summed in 64 bits: a header cannot wrap an offset around to
// somewhere inside the headers. The loop is bounded by the 16-bit section count.
bool read_exe_headers(FileHandle file, ExeHeaders* headers) {
  *headers = ExeHeaders{};
  uint8_t dos[kDosHeaderSize];
  if (!file_read_at(file, dos, sizeof dos, 0) || load_le16(dos) != kDosMagic) return false;
  const uint32_t nt_offset = load_le32(dos + kLfanewOffset);
  uint8_t nt[kNtHeadersSize];
  if (!file_read_at64(file, nt, sizeof nt, nt_offset) || load_le32(nt) != kPeSignature) return false;
  const uint16_t optional_size = load_le16(nt + kOptionalHeaderSize);
  const uint16_t sections = load_le16(nt + kSectionCount);
  uint64_t position = uint64_t{nt_offset} + kOptionalHeader + optional_size;
  uint64_t max = 0;
  for (uint32_t i = 0; i < sections; ++i, position += kSectionHeaderSize) {
    uint8_t section[kSectionHeaderSize];
    if (!file_read_at64(file, section, sizeof section, position)) return false;
    const uint64_t end = uint64_t{load_le32(section + kRawPointerOffset)} + load_le32(section + kRawSizeOffset);
    if (end > max) max = end;
  }
  // Raw data said to end beyond 4 GiB: no executable is that large; a 32-bit sum would wrap into the headers.
  if (max == 0 || max > UINT32_MAX) return false;

  headers->nt_offset = nt_offset;
  headers->sections_end = static_cast<uint32_t>(max);
  headers->symbol_table = load_le32(nt + kSymbolTablePointer);
  headers->has_subsystem = optional_size >= kSubsystem + 2;
  if (headers->has_subsystem) headers->subsystem = load_le16(nt + kOptionalHeader + kSubsystem);
  headers->signature = signature_entry(nt, nt_offset);
  return true;
}

uint32_t exe_overlay_offset(FileHandle file) {
  ExeHeaders headers;
  return read_exe_headers(file, &headers) ? headers.sections_end : 0;
}
