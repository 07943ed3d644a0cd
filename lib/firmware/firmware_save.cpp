// Saving an image as a raw image file, and writing it into the container appended to an executable.
#include <string>

#include "file_name_check.h"
#include "z512/byte_order.h"
#include "z512/firmware/crc32.h"
#include "z512/firmware/file_io.h"
#include "z512/firmware/firmware_files.h"
#include "z512/status_out.h"

namespace {

// Writes the whole image into a new temporary file, then puts it in place of the target in one step: a failed
// save leaves neither a partial file under the target's name nor a lost earlier file.
template <typename Char>
int save_bin(const Char* name, const uint8_t* image, uint32_t length, FileError* status) {
  if (name == nullptr || image == nullptr) {
    set_status(status, FILE_INVALID_ARGUMENT);
    return 0;
  }
  std::basic_string<Char> temp;
  OpenFile file;
  if (!create_temp_beside(name, file, temp)) {
    set_status(status, FILE_CANNOT_OPEN);
    return 0;
  }
  const bool written = file_write_at(file.handle(), image, length, 0) && file_seam.flush(file.handle());
  const bool closed = file.close();
  if (!written || !closed) {
    file_seam.remove(file_name(temp.c_str()));
    set_status(status, FILE_IO_ERROR);
    return 0;
  }
  // Refused when the name is a folder or the file is held open by another program: it cannot be created.
  if (!file_seam.replace(file_name(temp.c_str()), file_name(name))) {
    file_seam.remove(file_name(temp.c_str()));
    set_status(status, FILE_CANNOT_OPEN);
    return 0;
  }
  set_status(status, FILE_OK);
  return 1;
}

int embed_in_exe(FileName name, const uint8_t* image, uint32_t length, FileError* status) {
  if (name_missing(name) || image == nullptr) {
    set_status(status, FILE_INVALID_ARGUMENT);
    return 0;
  }
  OpenFile file(name, FileOpenMode::read_write_existing);
  if (!file.is_open()) {
    set_status(status, FILE_CANNOT_OPEN);
    return 0;
  }
  // Only executables take a container: any other file, even an empty one, is left alone.
  const uint32_t overlay = exe_overlay_offset(file.handle());
  if (overlay == 0) {
    set_status(status, FILE_WRONG_FORMAT);
    return 0;
  }
  uint64_t file_size = 0;
  if (!file_seam.size(file.handle(), &file_size)) {
    set_status(status, FILE_IO_ERROR);
    return 0;
  }
  if (file_size != overlay) {
    uint8_t head[kOverlayHeaderSize];
    if (!file_read_at64(file.handle(), head, sizeof head, overlay)) {
      set_status(status, FILE_IO_ERROR);
      return 0;
    }
    if (load_le32(head) != kOverlayTag) {
      set_status(status, FILE_WRONG_FORMAT);
      return 0;
    }
  }
  // Both writes must be possible before the first one is made, or the header would announce a missing image.
  const uint64_t image_offset = uint64_t{overlay} + kOverlayHeaderSize;
  if (image_offset > static_cast<uint64_t>(INT32_MAX)) {
    set_status(status, FILE_IO_ERROR);
    return 0;
  }
  uint8_t head[kOverlayHeaderSize];
  store_le32(head, kOverlayTag);
  store_le32(head + 4, length);
  store_le32(head + 8, crc32_update(0, image, length));
  store_le32(head + 12, 0);
  if (!file_write_at64(file.handle(), head, sizeof head, overlay) ||
      !file_write_at64(file.handle(), image, length, image_offset) || !file.close()) {
    set_status(status, FILE_IO_ERROR);
    return 0;
  }
  set_status(status, FILE_OK);
  return 1;
}

}  // namespace

int fw_save_bin(const char* name, const uint8_t* image, uint32_t length, FileError* status) {
  return save_bin(name, image, length, status);
}
int fw_save_bin(const wchar_t* name, const uint8_t* image, uint32_t length, FileError* status) {
  return save_bin(name, image, length, status);
}
int fw_embed_in_exe(const char* name, const uint8_t* image, uint32_t length, FileError* status) {
  return embed_in_exe(file_name(name), image, length, status);
}
int fw_embed_in_exe(const wchar_t* name, const uint8_t* image, uint32_t length, FileError* status) {
  return embed_in_exe(file_name(name), image, length, status);
}
