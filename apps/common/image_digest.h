// The SHA-256 a firmware file is pinned by, taken over the very bytes whose image is then programmed, and the check
// of a pinned digest as typed. A file replaced after its image was loaded must not pass on the new file's digest.
#pragma once
#include <cstdint>
#include <string>

#include "z512/firmware/file_error.h"
#include "z512/firmware/file_seam.h"

// Whether text is a SHA-256 as a user types it: exactly 64 hexadecimal digits, either case.
bool sha256_text_valid(const std::string& text);
// Whether the digest text (either case) is hex, the 64 lower-case digits of sha256_hex.
bool sha256_text_equal(const std::string& text, const std::string& hex);

// The whole file's SHA-256 as 64 lower-case hexadecimal digits, of the file from which image (size bytes) was
// loaded. A raw image file is the image itself, so its digest is the buffer's and the file is not read again. A
// program with the image appended (appended) is read whole for its digest, and the image must lie in what was read
// where its container puts it; when it does not (the file was replaced meanwhile) or the file cannot be read: false
// with FILE_IO_ERROR or FILE_CANNOT_OPEN.
bool loaded_file_sha256(FileName name, bool appended, const uint8_t* image, uint32_t size, std::string* hex,
                        FileError* status);
