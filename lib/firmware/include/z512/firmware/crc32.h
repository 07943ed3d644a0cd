// CRC-32 of ISO-HDLC, Ethernet and zlib: the one checksum of the system.
#pragma once
#include <cstdint>

// Continues a CRC-32 over length bytes of data; a new computation starts with crc 0.
// With data missing, gives back crc unchanged.
uint32_t crc32_update(uint32_t crc, const void* data, uint32_t length);

// The 256-entry table of the reflected polynomial 0xEDB88320 that every step of the checksum uses.
const uint32_t* crc32_table();
