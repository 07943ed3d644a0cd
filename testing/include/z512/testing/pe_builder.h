// Builds small Windows executables for the tests: a DOS header, NT headers, a section table and raw data, in
// the layout of the PE/COFF format; nothing that a loader would run.
#pragma once
#include <cstdint>
#include <vector>

#include "z512/testing/files.h"

struct PeSection {
  uint32_t raw_pointer;
  uint32_t raw_size;
};

struct PeLayout {
  uint32_t nt_offset = 0x80;             // e_lfanew
  uint16_t optional_header_size = 0xF0;  // a 64-bit optional header
  std::vector<PeSection> sections = {{0x200, 0x200}, {0x400, 0x100}};
  // When set, NumberOfSections says this instead of the table's length.
  int declared_section_count = -1;
};

// The file offset where the section table begins.
uint32_t section_table_offset(const PeLayout& layout);
// The headers and the raw data of every section (pattern bytes), up to the end of the last section; raw
// data said to lie beyond 1 MiB is left out, and NT headers said to lie there are not written at all.
Bytes build_pe(const PeLayout& layout);
// The 16-byte container head followed by image.
Bytes container(const Bytes& image, uint32_t crc32);
Bytes container(const Bytes& image);
