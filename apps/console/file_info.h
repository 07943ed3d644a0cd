// What a firmware file holds: a raw image, or a program with an image appended (a one-click updater), or neither.
// The console's commands that take a firmware file load it here, so that each of them takes both kinds.
#pragma once
#include <cstdint>
#include <string>

#include "z512/firmware/file_error.h"
#include "z512/firmware/firmware_files.h"
#include "z512/firmware/firmware_info.h"

enum class FileHolds { image, updater, nothing };

struct FileContents {
  FileHolds holds = FileHolds::nothing;
  FirmwareInfo info = {};      // as the loader gives it: the file's date when the image carries none
  bool image_dated = false;    // the image carries its own date
  FileError status = FILE_OK;  // nothing: why no image was found
  ImageBuffer image;           // the image, unless nothing
  std::string sha256;          // the whole file's SHA-256 when it was taken with the image (a report's); or empty
};

// Loads the file as a raw image of at most size_limit bytes and, when it is none, as a program with such an image
// appended. The reason given for neither is the raw loader's, unless the file is a program whose appended image is
// broken or too large.
FileContents con_load_firmware(const char* name, uint32_t size_limit);
// The same without a module to tell the limit: files are taken up to the windowed program's start-up limit.
FileContents con_examine_file(const char* name);

// The whole file's SHA-256 over the very bytes the contents were loaded from (image_digest.h): false, with the
// status, when the file no longer holds them or cannot be read.
bool con_loaded_sha256(const char* name, const FileContents& contents, std::string* hex, FileError* status);
