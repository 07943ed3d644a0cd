/*
 * Computes the digest of a loaded firmware file and compares typed digests with computed ones. A
 * raw image is hashed straight from memory. A program with an appended image is read in chunks,
 * and each chunk feeds the digest and is compared, where it overlaps, with the image in memory, so
 * both checks see the same bytes. The caller's hex is set only on success.
 */
#include "image_digest.h"

#include <cstring>
#include <vector>

#include "sha256.h"
#include "z512/firmware/file_io.h"
#include "z512/firmware/firmware_files.h"

namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool buffer_sha256(const uint8_t* data, uint32_t size, std::string* hex) {
  Sha256 digest;
  Sha256Digest result{};
  if (!digest.update(data, size) || !digest.finish(&result)) return false;
  *hex = sha256_hex(result);
  return true;
}

// Reads the program whole into its digest, checking that its container holds the image. False with the status
// when the file cannot be read or holds another image.
bool program_sha256(FileName name, const uint8_t* image, uint32_t size, std::string* hex, FileError* status) {
  OpenFile file(name, FileOpenMode::read_existing);
  if (!file.is_open()) {
    *status = FILE_CANNOT_OPEN;
    return false;
  }
  *status = FILE_IO_ERROR;
  // The status set above stands for each early return from here on; only the end replaces it with
  // FILE_OK.
  const uint32_t overlay = exe_overlay_offset(file.handle());
  if (overlay == 0) return false;
  const uint64_t image_at = uint64_t{overlay} + kOverlayHeaderSize;
  constexpr uint32_t kChunk = 64 * 1024;
  std::vector<uint8_t> buffer(kChunk);
  Sha256 digest;
  uint64_t offset = 0;
  for (;;) {
    uint32_t moved = 0;
    if (!file_seam.read_at(file.handle(), buffer.data(), kChunk, offset, &moved)) return false;
    if (moved == 0) break;
    if (!digest.update(buffer.data(), moved)) return false;
    // The part of this chunk that lies within the image must be the image's.
    const uint64_t from = offset > image_at ? offset : image_at;
    // With image_at 70000 and size 100000, the first chunk ends at 65536, so from is not below to
    // and nothing is compared. The second covers 65536 to 131072: 61072 bytes from buffer offset
    // 4464 are compared with the start of the image.
    const uint64_t to = offset + moved < image_at + size ? offset + moved : image_at + size;
    if (from < to && std::memcmp(buffer.data() + (from - offset), image + (from - image_at), to - from) != 0) {
      return false;
    }
    offset += moved;
  }
  Sha256Digest result{};
  // A file that ends inside the image has matched so far, so the missing tail must be caught here.
  if (offset < image_at + size || !digest.finish(&result)) return false;
  *hex = sha256_hex(result);
  *status = FILE_OK;
  return true;
}

}  // namespace

bool sha256_text_valid(const std::string& text) {
  if (text.size() != 64) return false;
  for (const char c : text) {
    if (hex_digit(c) < 0) return false;
  }
  return true;
}

bool sha256_text_equal(const std::string& text, const std::string& hex) {
  // Only text is checked for digits: a bad character in hex gives -1, which equals no valid digit.
  if (!sha256_text_valid(text) || text.size() != hex.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (hex_digit(text[i]) != hex_digit(hex[i])) return false;
  }
  return true;
}

bool loaded_file_sha256(FileName name, bool appended, const uint8_t* image, uint32_t size, std::string* hex,
                        FileError* status) {
  if (appended) return program_sha256(name, image, size, hex, status);
  if (!buffer_sha256(image, size, hex)) {
    *status = FILE_IO_ERROR;
    return false;
  }
  *status = FILE_OK;
  return true;
}
