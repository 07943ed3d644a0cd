/*
 * Hashes a named file in chunks and writes digests as hexadecimal text. The caller's hex is set
 * only once the whole file is read and the digest finished.
 */
#include "sha256.h"

#include <vector>

#include "z512/firmware/file_io.h"

std::string sha256_hex(const Sha256Digest& digest) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(2 * digest.size());
  for (const uint8_t byte : digest) {
    // The high four bits come first, so 0x5A becomes "5a".
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 0x0F];
  }
  return hex;
}

bool file_sha256(const char* name, std::string* hex, FileError* status) {
  OpenFile file(file_name(name), FileOpenMode::read_existing);
  if (!file.is_open()) {
    *status = FILE_CANNOT_OPEN;
    return false;
  }
  // Read to the end rather than up to a size taken first: a file that grows meanwhile is hashed as it was read.
  constexpr uint32_t kChunk = 64 * 1024;
  std::vector<uint8_t> buffer(kChunk);
  Sha256 digest;
  for (uint64_t offset = 0;;) {
    uint32_t moved = 0;
    if (!file_seam.read_at(file.handle(), buffer.data(), kChunk, offset, &moved)) {
      *status = FILE_IO_ERROR;
      return false;
    }
    // A read that succeeds with zero bytes marks the end. An empty file stops here at once and
    // gets the digest of no data.
    if (moved == 0) break;
    if (!digest.update(buffer.data(), moved)) {
      *status = FILE_IO_ERROR;
      return false;
    }
    offset += moved;
  }
  Sha256Digest result{};
  if (!digest.finish(&result)) {
    *status = FILE_IO_ERROR;
    return false;
  }
  *hex = sha256_hex(result);
  *status = FILE_OK;
  return true;
}
