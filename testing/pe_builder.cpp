/*
 * Builds small PE images and firmware containers in memory from a layout that may lie about
 * itself. Header fields are written as the layout gives them, while the buffer grows only as far
 * as the declared offsets stay within a bound. The container functions prefix any image with a
 * 16-byte header.
 */
#include "z512/testing/pe_builder.h"

#include <algorithm>
#include <cstring>

#include "z512/byte_order.h"
#include "z512/firmware/crc32.h"

namespace {

// Sections said to lie further out than this are headers that lie: their raw data is not written.
constexpr size_t kMaxRawEnd = 1 << 20;

}  // namespace

uint32_t section_table_offset(const PeLayout& layout) {
  // The 24 bytes are the 4-byte signature and the 20-byte file header. With nt_offset 0x80 and an
  // optional header of 0xF0 bytes, the table starts at 128 + 24 + 240 = 392.
  return layout.nt_offset + 24 + layout.optional_header_size;
}

Bytes build_pe(const PeLayout& layout) {
  if (layout.nt_offset > kMaxRawEnd) {
    // NT headers said to lie far out: a DOS header pointing there and some bytes, nothing more.
    Bytes dos(0x400, 0);
    dos[0] = 'M';
    dos[1] = 'Z';
    store_le32(&dos[60], layout.nt_offset);
    return dos;
  }
  const size_t table = section_table_offset(layout);
  size_t end = std::max<size_t>(table + 40 * layout.sections.size(), layout.nt_offset + 248);
  for (const auto& s : layout.sections) {
    // Widened before adding, so that two large 32-bit fields do not wrap to a small end.
    const size_t raw_end = size_t{s.raw_pointer} + s.raw_size;
    if (raw_end <= kMaxRawEnd) end = std::max(end, raw_end);
  }
  Bytes pe(end);
  // Filler from 0x90 to 0x9C is never zero, so unwritten areas differ from the cleared headers.
  for (size_t i = 0; i < end; ++i) pe[i] = static_cast<uint8_t>(0x90 + i % 13);
  std::fill(pe.begin(), pe.begin() + 64, 0);
  pe[0] = 'M';
  pe[1] = 'Z';
  store_le32(&pe[60], layout.nt_offset);
  std::fill(pe.begin() + layout.nt_offset, pe.begin() + static_cast<std::ptrdiff_t>(table), 0);
  std::memcpy(&pe[layout.nt_offset], "PE\0\0", 4);
  store_le16(&pe[layout.nt_offset + 4], 0x8664);  // Machine: x86-64
  // A negative declared count means the true one; zero or more is written as it is, even when it
  // disagrees with the table.
  const int count =
      layout.declared_section_count >= 0 ? layout.declared_section_count : static_cast<int>(layout.sections.size());
  store_le16(&pe[layout.nt_offset + 6], static_cast<uint16_t>(count));
  store_le16(&pe[layout.nt_offset + 20], layout.optional_header_size);
  store_le16(&pe[layout.nt_offset + 24], 0x20B);  // PE32+ optional header magic
  for (size_t i = 0; i < layout.sections.size(); ++i) {
    const size_t at = table + 40 * i;
    std::fill(pe.begin() + static_cast<std::ptrdiff_t>(at), pe.begin() + static_cast<std::ptrdiff_t>(at + 40), 0);
    std::memcpy(&pe[at], ".sect", 5);
    store_le32(&pe[at + 16], layout.sections[i].raw_size);
    store_le32(&pe[at + 20], layout.sections[i].raw_pointer);
  }
  return pe;
}

Bytes container(const Bytes& image, uint32_t crc32) {
  Bytes c(16 + image.size());
  std::memcpy(&c[0], "BIN:", 4);
  store_le32(&c[4], static_cast<uint32_t>(image.size()));
  store_le32(&c[8], crc32);
  std::copy(image.begin(), image.end(), c.begin() + 16);
  return c;
}

Bytes container(const Bytes& image) {
  // The checksum covers the image alone, not the header; the other overload takes any value, so a
  // wrong one can be stored.
  return container(image, crc32_update(0, image.data(), static_cast<uint32_t>(image.size())));
}
