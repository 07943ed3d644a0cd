// A signed program's Authenticode signature: the certificate table that the security directory entry (data
// directory 4) points at. Unlike the other directories, its address is a file offset, and the table lies outside
// every section, after them, where it is not loaded.
#pragma once
#include <cstdint>

#include "z512/firmware/file_seam.h"

struct CertificateEntry {
  bool present = false;          // the headers have the entry and it is not all zero
  uint32_t entry_offset = 0;     // file offset of the 8-byte entry (address, then size)
  uint32_t checksum_offset = 0;  // file offset of the optional header's CheckSum, which signing tools set
  uint32_t address = 0;
  uint32_t size = 0;
};

// Reads the entry from the headers of an executable whose NT headers are at nt_offset. False when the headers
// cannot be read; an optional header too short for the entry, or with fewer directories, has none (present false).
bool read_certificate_entry(FileHandle file, uint32_t nt_offset, CertificateEntry* entry);

// Whether the entry describes a certificate table that starts at or after first (no earlier than the end of the
// last section), at an address aligned to 8, and ends exactly at the end of the file; and whether the table is
// made of well-formed certificate records (each with its length and revision, at 8-byte steps) and nothing else.
bool certificate_table_ends_file(FileHandle file, const CertificateEntry& entry, uint64_t first, uint64_t file_size);
