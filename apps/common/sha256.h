// SHA-256 of whole files, so that a user can compare a firmware file with the checksum published beside it. The
// digest comes from the system on Windows (bcrypt.dll, loaded from the system folder on first use) and from
// OpenSSL's libcrypto elsewhere, behind the one Sha256 class.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "z512/firmware/file_error.h"

using Sha256Digest = std::array<uint8_t, 32>;

// One digest computed piece by piece. A failure of the system's provider makes every later call fail.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  bool update(const void* data, std::size_t size);
  // The digest of everything given; the object takes no more data after it.
  bool finish(Sha256Digest* digest);

 private:
  struct State;
  State* state_;
};

// 64 lower-case hexadecimal digits.
std::string sha256_hex(const Sha256Digest& digest);

// The digest of the whole named file (UTF-8 name, read through the firmware library's file seam) as 64 lower-case
// hexadecimal digits; false with the file's status (FILE_CANNOT_OPEN, FILE_IO_ERROR) when it cannot be read.
bool file_sha256(const char* name, std::string* hex, FileError* status);
