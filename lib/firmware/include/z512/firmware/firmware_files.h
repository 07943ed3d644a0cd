// Loading and saving firmware images as raw files and as a container appended to an executable.
// Narrow names are UTF-8 (Windows) or the locale's encoding (POSIX); wide names are UTF-16 on Windows. Image buffers
// handed out come from malloc; the caller releases them with free, or hands them to an ImageBuffer that does.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "z512/firmware/file_error.h"
#include "z512/firmware/file_seam.h"
#include "z512/firmware/firmware_info.h"

// The 16-byte head of the container appended to an executable.
struct OverlayHeader {
  uint32_t tag;  // "BIN:" read as little-endian: 0x3A4E4942
  uint32_t size;
  uint32_t crc32;
  uint32_t reserved;
};
constexpr uint32_t kOverlayTag = 0x3A4E4942;
constexpr uint32_t kOverlayHeaderSize = 16;

// An image buffer from malloc that is freed exactly once, on every way out of the call.
struct FreeImageBuffer {
  void operator()(uint8_t* p) const { std::free(p); }
};
using ImageBuffer = std::unique_ptr<uint8_t, FreeImageBuffer>;

// The start-up limit: the largest image the windowed program loads when it starts (from a named file or from its
// own file), so also the largest a one-click updater may carry and a file the console examines without a module.
constexpr uint32_t kStartupImageLimit = 4u << 20;

// Loads a raw image file of at most size_limit bytes into a new buffer, with its descriptor; nonzero on success.
int fw_load_bin(const char* name, uint8_t** image, uint32_t size_limit, FirmwareInfo* info, FileError* status);
int fw_load_bin(const wchar_t* name, uint8_t** image, uint32_t size_limit, FirmwareInfo* info, FileError* status);

// Loads the image appended to an executable as fw_load_bin does; FILE_WRONG_FORMAT when none is appended.
int fw_load_from_exe(const char* name, uint8_t** image, uint32_t size_limit, FirmwareInfo* info, FileError* status);
int fw_load_from_exe(const wchar_t* name, uint8_t** image, uint32_t size_limit, FirmwareInfo* info, FileError* status);

// Writes a raw image file, replacing an earlier one only once the whole image is written; nonzero on success.
int fw_save_bin(const char* name, const uint8_t* image, uint32_t length, FileError* status);
int fw_save_bin(const wchar_t* name, const uint8_t* image, uint32_t length, FileError* status);

// Writes the image into the container after an executable's last section (replacing one); nonzero on success.
int fw_embed_in_exe(const char* name, const uint8_t* image, uint32_t length, FileError* status);
int fw_embed_in_exe(const wchar_t* name, const uint8_t* image, uint32_t length, FileError* status);

// The end of the last section's raw data, or 0 when the headers cannot be read or are not an executable's.
uint32_t exe_overlay_offset(FileHandle file);
