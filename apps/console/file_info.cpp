#include "file_info.h"

#include "z512/firmware/firmware_files.h"
#include "z512/firmware/image.h"

namespace {

// Whether the loaded image carries a date of its own, rather than the file's.
bool carries_date(const uint8_t* image, uint32_t size) {
  FirmwareInfo own = {};
  return fw_parse_image(image, size, &own, nullptr) && own.date != 0;
}

}  // namespace

// No module tells its own limit here: files are taken up to the windowed program's start-up limit.
FileContents con_examine_file(const char* name) {
  FileContents contents;
  uint8_t* raw = nullptr;
  if (fw_load_bin(name, &raw, kStartupImageLimit, &contents.info, &contents.status)) {
    const ImageBuffer image(raw);
    contents.holds = FileHolds::image;
    contents.image_dated = carries_date(image.get(), contents.info.size);
    return contents;
  }
  // A program is no raw image: either the wrong format, or, with an image appended, larger than the limit.
  if (contents.status != FILE_WRONG_FORMAT && contents.status != FILE_TOO_LARGE) return contents;

  uint8_t* appended = nullptr;
  FirmwareInfo info = {};
  FileError status = FILE_OK;
  if (fw_load_from_exe(name, &appended, kStartupImageLimit, &info, &status)) {
    const ImageBuffer image(appended);
    contents.holds = FileHolds::updater;
    contents.info = info;
    contents.image_dated = carries_date(image.get(), info.size);
    contents.status = FILE_OK;
    return contents;
  }
  if (status != FILE_WRONG_FORMAT) contents.status = status;
  return contents;
}
