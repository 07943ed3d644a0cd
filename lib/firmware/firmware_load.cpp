// Loading a firmware image from a raw image file or from the container appended to an executable.
#include <cstdlib>

#include "file_name_check.h"
#include "z512/byte_order.h"
#include "z512/firmware/file_io.h"
#include "z512/firmware/firmware_files.h"
#include "z512/firmware/image.h"
#include "z512/status_out.h"

namespace {

// One block, exactly as long as the image; never zero bytes, so an empty image is not taken for no memory.
ImageBuffer allocate_image(uint32_t size) {
  return ImageBuffer(static_cast<uint8_t*>(std::malloc(size ? size : 1)));
}

// The common start of both loaders: check the arguments, reset the caller's outputs, open the file.
bool start_load(FileName name, uint8_t** image, FirmwareInfo* info, OpenFile& file, FileError* status) {
  if (name_missing(name) || image == nullptr || info == nullptr) {
    set_status(status, FILE_INVALID_ARGUMENT);
    return false;
  }
  *info = FirmwareInfo{};
  *image = nullptr;
  if (!file.open(name, FileOpenMode::read_existing)) {
    set_status(status, FILE_CANNOT_OPEN);
    return false;
  }
  return true;
}

// The common end of both loaders: date an undated image by the file, close it, hand the buffer over.
int finish_load(OpenFile& file, ImageBuffer& buffer, uint8_t** image, FirmwareInfo* info, FileError* status) {
  if (info->date == 0) info->date = file_date_bcd(file.handle());
  file.close();
  *image = buffer.release();
  set_status(status, FILE_OK);
  return 1;
}

int load_bin(FileName name, uint8_t** image, uint32_t size_limit, FirmwareInfo* info, FileError* status) {
  OpenFile file;
  if (!start_load(name, image, info, file, status)) return 0;
  uint64_t file_size = 0;
  if (!file_seam.size(file.handle(), &file_size)) {
    set_status(status, FILE_IO_ERROR);
    return 0;
  }
  if ((file_size >> 32) != 0 || file_size > size_limit) {
    set_status(status, FILE_TOO_LARGE);
    return 0;
  }
  const auto size = static_cast<uint32_t>(file_size);
  ImageBuffer buffer = allocate_image(size);
  if (!buffer) {
    set_status(status, FILE_NO_MEMORY);
    return 0;
  }
  if (!file_read_at(file.handle(), buffer.get(), size, 0)) {
    set_status(status, FILE_IO_ERROR);
    return 0;
  }
  if (!fw_parse_image(buffer.get(), size, info, status)) return 0;
  return finish_load(file, buffer, image, info, status);
}

int load_from_exe(FileName name, uint8_t** image, uint32_t size_limit, FirmwareInfo* info, FileError* status) {
  OpenFile file;
  if (!start_load(name, image, info, file, status)) return 0;
  const uint32_t overlay = exe_overlay_offset(file.handle());
  uint8_t head[kOverlayHeaderSize];
  if (overlay == 0 || !file_read_at64(file.handle(), head, sizeof head, overlay) || load_le32(head) != kOverlayTag) {
    set_status(status, FILE_WRONG_FORMAT);
    return 0;
  }
  const OverlayHeader header{load_le32(head), load_le32(head + 4), load_le32(head + 8), load_le32(head + 12)};
  if (header.size > size_limit) {
    set_status(status, FILE_TOO_LARGE);
    return 0;
  }
  // A header may announce more than the file holds; find that out before allocating for it, not after.
  const uint64_t image_offset = uint64_t{overlay} + kOverlayHeaderSize;
  uint64_t file_size = 0;
  if (!file_seam.size(file.handle(), &file_size) || file_size < image_offset ||
      file_size - image_offset < header.size) {
    set_status(status, FILE_IO_ERROR);
    return 0;
  }
  ImageBuffer buffer = allocate_image(header.size);
  if (!buffer) {
    set_status(status, FILE_NO_MEMORY);
    return 0;
  }
  if (!file_read_at64(file.handle(), buffer.get(), header.size, image_offset)) {
    set_status(status, FILE_IO_ERROR);
    return 0;
  }
  if (!fw_parse_image(buffer.get(), header.size, info, status)) return 0;
  if (info->crc32 != header.crc32) {
    *info = FirmwareInfo{};
    set_status(status, FILE_CRC_ERROR);
    return 0;
  }
  return finish_load(file, buffer, image, info, status);
}

}  // namespace

int fw_load_bin(const char* name, uint8_t** image, uint32_t size_limit, FirmwareInfo* info, FileError* status) {
  return load_bin(file_name(name), image, size_limit, info, status);
}
int fw_load_bin(const wchar_t* name, uint8_t** image, uint32_t size_limit, FirmwareInfo* info, FileError* status) {
  return load_bin(file_name(name), image, size_limit, info, status);
}
int fw_load_from_exe(const char* name, uint8_t** image, uint32_t size_limit, FirmwareInfo* info, FileError* status) {
  return load_from_exe(file_name(name), image, size_limit, info, status);
}
int fw_load_from_exe(const wchar_t* name, uint8_t** image, uint32_t size_limit, FirmwareInfo* info, FileError* status) {
  return load_from_exe(file_name(name), image, size_limit, info, status);
}
