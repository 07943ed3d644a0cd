// A signed program's Authenticode signature: the certificate table that the security directory entry of its
// headers (read_exe_headers) points at.
#pragma once
#include <cstdint>

#include "z512/firmware/exe_headers.h"
#include "z512/firmware/file_seam.h"

// Whether the entry describes a certificate table that starts at or after first (no earlier than the end of the
// last section), at an address aligned to 8, and ends exactly at the end of the file; and whether the table is
// made of well-formed certificate records (each with its length and revision, at 8-byte steps) and nothing else.
bool certificate_table_ends_file(FileHandle file, const ExeSignatureEntry& entry, uint64_t first, uint64_t file_size);
