// Any bytes through fw_parse_image. It must accept exactly the arrays of at least 144 bytes whose bytes 3 and 7
// are 0xE5, describe an accepted array truthfully, and leave the caller's record alone when it refuses.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "z512/firmware/crc32.h"
#include "z512/firmware/image.h"

namespace {

void require(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "fw_parse_image fuzzer: %s\n", what);
  std::abort();
}

bool same(const FirmwareInfo& a, const FirmwareInfo& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

bool all_bcd_digits(uint32_t value) {
  for (int shift = 0; shift < 32; shift += 4) {
    if (((value >> shift) & 0xF) > 9) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto length = static_cast<uint32_t>(size);  // libFuzzer's inputs stay far below 4 GiB
  const FirmwareInfo untouched{0xA5A5A5A5, 0xA5A5A5A5, 0xA5A5A5A5, 0xA5A5A5A5, 0xA5A5A5A5};
  FirmwareInfo info = untouched;
  auto status = static_cast<FileError>(-1);
  const int ok = fw_parse_image(data, length, &info, &status);

  const bool is_image = length >= kImageMinLength && data[3] == 0xE5 && data[7] == 0xE5;
  require((ok != 0) == is_image, "accepted a non-image or refused an image");
  if (!ok) {
    require(status == FILE_WRONG_FORMAT, "a refusal other than status 5");
    require(same(info, untouched), "a refusal wrote into the record");
    return 0;
  }
  require(status == FILE_OK, "success without status 0");
  require(info.size == length, "size is not the length");
  require(info.crc32 == crc32_update(0, data, length), "crc32 is not the CRC-32 of the whole image");
  require(info.mode == 0, "mode is not 0");
  require(info.version >> 16 == 0 && (info.version >> 8) <= 99 && (info.version & 0xFF) <= 99,
          "version is not two two-digit numbers");
  require(all_bcd_digits(info.date), "date is not eight decimal digits");
  if (std::memcmp(data + 128, "VER.", 4) != 0) require(info.version == 0 && info.date == 0, "no tag, yet dated");

  // The CRC-32 continues across any split: the eight-byte loop and the byte tail agree.
  const uint32_t split = data[0] % (length + 1);
  require(crc32_update(crc32_update(0, data, split), data + split, length - split) == info.crc32,
          "the CRC-32 differs when computed in two parts");

  FirmwareInfo again{};
  require(fw_parse_image(data, length, &again, nullptr) && same(again, info), "the result depends on the status");
  return 0;
}
