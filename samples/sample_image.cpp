#include "sample_image.h"

#include <cstring>

std::vector<uint8_t> make_sample_image(uint32_t size, const char* version, const char* date, uint32_t seed) {
  std::vector<uint8_t> image(size < 144 ? 144 : size);
  // A small xorshift fills the body, so that every byte of a transfer matters.
  uint32_t state = seed ? seed : 1;
  for (auto& byte : image) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    byte = static_cast<uint8_t>(state);
  }
  image[3] = 0xE5;
  image[7] = 0xE5;
  std::memcpy(&image[128], "VER.", 4);
  std::memcpy(&image[132], version, 4);
  std::memcpy(&image[136], date, 8);
  return image;
}
