#include "file_info.h"

#include "image_digest.h"
#include "z512/firmware/image.h"

namespace {

// Whether the loaded image carries a date of its own, rather than the file's.
bool carries_date(const uint8_t* image, uint32_t size) {
  FirmwareInfo own = {};
  return fw_parse_image(image, size, &own, nullptr) && own.date != 0;
}

}  // namespace

FileContents con_load_firmware(const char* name, uint32_t size_limit) {
  FileContents contents;
  uint8_t* raw = nullptr;
  if (fw_load_bin(name, &raw, size_limit, &contents.info, &contents.status)) {
    contents.image.reset(raw);
    contents.holds = FileHolds::image;
    contents.image_dated = carries_date(raw, contents.info.size);
    return contents;
  }
  // A program is no raw image: either the wrong format, or, with an image appended, larger than the limit.
  if (contents.status != FILE_WRONG_FORMAT && contents.status != FILE_TOO_LARGE) return contents;

  uint8_t* appended = nullptr;
  FirmwareInfo info = {};
  FileError status = FILE_OK;
  if (fw_load_from_exe(name, &appended, size_limit, &info, &status)) {
    contents.image.reset(appended);
    contents.holds = FileHolds::updater;
    contents.info = info;
    contents.image_dated = carries_date(appended, info.size);
    contents.status = FILE_OK;
    return contents;
  }
  if (status != FILE_WRONG_FORMAT) contents.status = status;
  return contents;
}

FileContents con_examine_file(const char* name) {
  return con_load_firmware(name, kStartupImageLimit);
}

bool con_loaded_sha256(const char* name, const FileContents& contents, std::string* hex, FileError* status) {
  return loaded_file_sha256(file_name(name), contents.holds == FileHolds::updater, contents.image.get(),
                            contents.info.size, hex, status);
}
