// Where a Windows executable's headers (PE/COFF) lie: the NT headers, and the optional header after them. The
// program check and the certificate table reader both find their fields from these.
#pragma once
#include <cstdint>

constexpr int32_t kLfanewOffset = 60;         // in the DOS header: where the NT headers start
constexpr uint32_t kOptionalHeaderSize = 20;  // in the NT headers: signature, then the file header's field
constexpr uint32_t kOptionalHeader = 24;      // from the NT headers: signature and file header
