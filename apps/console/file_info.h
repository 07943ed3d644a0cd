// What a firmware file holds, found without a module: a raw image, or a program with an image appended (a
// one-click updater), or neither.
#pragma once
#include <cstdint>

#include "z512/firmware/file_error.h"
#include "z512/firmware/firmware_info.h"

enum class FileHolds { image, updater, nothing };

struct FileContents {
  FileHolds holds = FileHolds::nothing;
  FirmwareInfo info = {};      // as the loader gives it: the file's date when the image carries none
  bool image_dated = false;    // the image carries its own date
  FileError status = FILE_OK;  // nothing: why no image was found
};

// Loads the file as a raw image and, when it is none, as a program with an image appended. The reason given
// for neither is the raw loader's, unless the file is a program whose appended image is broken.
FileContents con_examine_file(const char* name);
