// A Windows program's headers (PE/COFF), read from its file in one place: where the data appended to the program
// begins, for the firmware container, and the fields the packer checks before it copies a program.
#pragma once
#include <cstdint>

#include "z512/firmware/file_seam.h"

// The security directory entry (data directory 4): the certificate table of an Authenticode signature. Unlike the
// other directories, its address is a file offset, and the table lies after every section, where it is not loaded.
struct ExeSignatureEntry {
  bool present = false;          // the headers have the entry and it is not all zero
  uint32_t entry_offset = 0;     // file offset of the 8-byte entry (address, then size)
  uint32_t checksum_offset = 0;  // file offset of the optional header's CheckSum, which signing tools set
  uint32_t address = 0;
  uint32_t size = 0;
};

struct ExeHeaders {
  uint32_t nt_offset = 0;       // where the NT headers ("PE\0\0") start
  uint32_t sections_end = 0;    // the end of the last section's raw data: where appended data begins
  uint32_t symbol_table = 0;    // the file header's pointer to a symbol table (0: none)
  bool has_subsystem = false;   // the optional header is long enough to hold the subsystem
  uint16_t subsystem = 0;
  ExeSignatureEntry signature;  // not present when the optional header is too short for it or of another form
};

// False when the headers cannot be read, are not an executable's, or give no section any raw data; and when the
// raw data is said to end beyond 4 GiB, which no executable does.
bool read_exe_headers(FileHandle file, ExeHeaders* headers);
