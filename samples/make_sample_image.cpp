// z512mkimage FILE [SIZE [VERSION [DATE [SEED]]]]: writes a sample firmware image, e.g.
//   z512mkimage sample.bin 20000 0105 20090616
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "sample_image.h"

namespace {

// The length is compared first, because make_sample_image copies exactly 4 and 8 characters and
// would read past the end of a shorter text.
bool all_digits(const char* text, std::size_t count) {
  if (std::strlen(text) != count) return false;
  for (std::size_t i = 0; i < count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: z512mkimage FILE [SIZE [VERSION(4 digits) [DATE(8 digits) [SEED]]]]\n");
    return 2;
  }
  // Base 0 accepts 0x4E20 as well as 20000. Text that is not a number gives 0, which the range
  // check refuses.
  const unsigned long size = argc > 2 ? std::strtoul(argv[2], nullptr, 0) : 20000;
  const char* version = argc > 3 ? argv[3] : "0105";
  const char* date = argc > 4 ? argv[4] : "20090616";
  const unsigned long seed = argc > 5 ? std::strtoul(argv[5], nullptr, 0) : 1;
  // The smallest size, 144, is where the date ends: offset 136 plus 8 characters.
  if (size < 144 || size > 0x1000000 || !all_digits(version, 4) || !all_digits(date, 8)) {
    std::fprintf(stderr, "z512mkimage: SIZE must be 144 to 16777216, VERSION 4 digits, DATE 8 digits\n");
    return 2;
  }
  const auto image = make_sample_image(static_cast<uint32_t>(size), version, date, static_cast<uint32_t>(seed));
  FILE* out = std::fopen(argv[1], "wb");
  // fclose counts too, since buffered bytes may be written only then and a full disk may show up
  // only there.
  if (!out || std::fwrite(image.data(), 1, image.size(), out) != image.size() || std::fclose(out) != 0) {
    std::fprintf(stderr, "z512mkimage: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
