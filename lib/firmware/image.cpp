// Firmware image validation, its descriptor, and packed-BCD dates.
#include "z512/firmware/image.h"

#include "z512/firmware/crc32.h"
#include "z512/status_out.h"

namespace {

constexpr uint32_t kTagOffset = 128;
constexpr uint32_t kVersionOffset = 132;
constexpr uint32_t kDateOffset = 136;
constexpr uint32_t kDateDigits = 8;
// The date of a file whose time cannot be read: year 2000, month and day 0.
constexpr uint32_t kUnknownFileDate = 0x20000000;

bool is_digit(uint8_t b) {
  return b >= '0' && b <= '9';
}

// Gives 0 unless all four characters are digits. Each half becomes a plain binary number, not BCD:
// "0112" gives 0x010C.
uint32_t parse_version(const uint8_t* v) {
  for (int i = 0; i < 4; ++i) {
    if (!is_digit(v[i])) return 0;
  }
  const uint32_t major = 10u * (v[0] - '0') + (v[1] - '0');
  const uint32_t minor = 10u * (v[2] - '0') + (v[3] - '0');
  return major << 8 | minor;
}

// Shifts each digit in from the right, so "20091201" becomes 0x20091201. One character that is no
// digit gives 0, which the loaders take as undated and replace by the file's date.
uint32_t parse_date(const uint8_t* d) {
  uint32_t date = 0;
  for (uint32_t i = 0; i < kDateDigits; ++i) {
    if (!is_digit(d[i])) return 0;
    date = date << 4 | static_cast<uint32_t>(d[i] - '0');
  }
  return date;
}

}  // namespace

int fw_parse_image(const uint8_t* image, uint32_t length, FirmwareInfo* info, FileError* status) {
  if (image == nullptr || info == nullptr) {
    set_status(status, FILE_INVALID_ARGUMENT);
    return 0;
  }
  // The two first words are instructions whose top byte is 0xE5; nothing else makes bytes an image.
  if (length < kImageMinLength || image[3] != 0xE5 || image[7] != 0xE5) {
    set_status(status, FILE_WRONG_FORMAT);
    return 0;
  }
  // The record is first written here, after every check, so a refusal leaves it as it was.
  info->size = length;
  info->crc32 = crc32_update(0, image, length);
  info->version = 0;
  info->date = 0;
  info->mode = 0;
  const uint8_t* tag = image + kTagOffset;
  // The minimum length of 144 bytes covers the tag, the version and the date, which ends at 136 +
  // 8.
  if (tag[0] == 'V' && tag[1] == 'E' && tag[2] == 'R' && tag[3] == '.') {
    info->version = parse_version(image + kVersionOffset);
    info->date = parse_date(image + kDateOffset);
  }
  set_status(status, FILE_OK);
  return 1;
}

// Each digit enters at the top and moves down four bits a round, so after eight rounds the lowest
// digit is at the bottom: 2009 gives 0x2009. Digits beyond the eighth are dropped.
uint32_t bcd_from_decimal(uint32_t value) {
  uint32_t r = 0;
  for (int i = 0; i < 8; ++i) {
    r = (r >> 4) | ((value % 10) << 28);
    value /= 10;
  }
  return r;
}

// Digits are not checked: a group above 9 counts with its full value, so 0x1A gives 20.
uint32_t decimal_from_bcd(uint32_t bcd) {
  uint32_t v = 0;
  for (int shift = 28; shift >= 0; shift -= 4) v = 10 * v + ((bcd >> shift) & 0xF);
  return v;
}

// The result has the same form as an image's own date: year 2009, month 6, day 16 give 0x20090616.
uint32_t file_date_bcd(FileHandle file) {
  FileDate date{};
  if (file == kInvalidFileHandle || !file_seam.last_write_date(file, &date)) return kUnknownFileDate;
  return (bcd_from_decimal(date.year) & 0xFFFF) << 16 | (bcd_from_decimal(date.month) & 0xFF) << 8 |
         (bcd_from_decimal(date.day) & 0xFF);
}
