#include "z512/firmware/crc32.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

// The textbook loop, one bit at a time: the reference the table-driven code must agree with.
uint32_t crc32_bitwise(uint32_t crc, const uint8_t* data, size_t length) {
  uint32_t c = ~crc;
  for (size_t i = 0; i < length; ++i) {
    c ^= data[i];
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
  }
  return ~c;
}

const uint8_t kCheckInput[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};

TEST(Crc32, CheckValueOfTheStandardCrc) {
  EXPECT_EQ(crc32_update(0, kCheckInput, 9), 0xCBF43926u);
}

TEST(Crc32, ContinuesOverConcatenatedPieces) {
  EXPECT_EQ(crc32_update(crc32_update(0, kCheckInput, 4), kCheckInput + 4, 5), 0xCBF43926u);
}

TEST(Crc32, ZeroBytesAndMissingDataLeaveTheCrc) {
  EXPECT_EQ(crc32_update(0, kCheckInput, 0), 0u);
  EXPECT_EQ(crc32_update(0x12345678u, kCheckInput, 0), 0x12345678u);
  EXPECT_EQ(crc32_update(0x12345678u, nullptr, 100), 0x12345678u);
}

TEST(Crc32, TableIsTheStandardTable) {
  const uint32_t* table = crc32_table();
  EXPECT_EQ(table[0], 0u);
  EXPECT_EQ(table[1], 0x77073096u);
  EXPECT_EQ(table[128], 0xEDB88320u);
  EXPECT_EQ(table[255], 0x2D02EF8Du);
  for (uint32_t n = 0; n < 256; ++n) {
    // T[n] is the register after byte n enters an all-zero register, eight bit steps.
    uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    EXPECT_EQ(table[n], c) << n;
  }
}

// Long inputs take the multi-stream path, short ones the single stream and the byte loop; every length and
// misalignment around the block edges must give the bitwise result, from any starting crc.
TEST(Crc32, AgreesWithBitwiseLoopAtEveryPathAndAlignment) {
  std::mt19937 random(7);
  std::vector<uint8_t> data(64 * 1024 + 64);
  for (auto& b : data) b = static_cast<uint8_t>(random());
  const size_t lengths[] = {0,    1,    7,     8,     9,     15,    16,    17,    63,    1000,     8191,
                            8192, 8193, 12287, 12288, 12289, 16383, 16384, 16385, 24577, 64 * 1024};
  for (size_t offset : {0, 1, 3, 5}) {
    for (size_t length : lengths) {
      const uint32_t start = static_cast<uint32_t>(random());
      EXPECT_EQ(crc32_update(start, data.data() + offset, static_cast<uint32_t>(length)),
                crc32_bitwise(start, data.data() + offset, length))
          << "offset " << offset << " length " << length;
    }
  }
}

}  // namespace
