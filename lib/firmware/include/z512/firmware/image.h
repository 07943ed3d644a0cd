// What makes a byte array a firmware image, its descriptor, and packed-BCD dates.
#pragma once
#include <cstdint>

#include "z512/firmware/file_error.h"
#include "z512/firmware/file_seam.h"
#include "z512/firmware/firmware_info.h"

constexpr uint32_t kImageMinLength = 144;

// Validates image and derives its descriptor. Nonzero on success; status FILE_INVALID_ARGUMENT (argument
// missing) or FILE_WRONG_FORMAT (not an image) otherwise, with info untouched.
int fw_parse_image(const uint8_t* image, uint32_t length, FirmwareInfo* info, FileError* status);

// The lowest eight decimal digits of value as packed BCD.
uint32_t bcd_from_decimal(uint32_t value);
// The eight nibbles of bcd read as decimal digits, most significant first.
uint32_t decimal_from_bcd(uint32_t bcd);
// The UTC date of the open file's last write as packed BCD, or 0x20000000 when it cannot be had.
uint32_t file_date_bcd(FileHandle file);
