// CRC-32 by slicing: the byte-wise table T plus seven derived tables fold eight input bytes per step. One
// step waits for the previous one, so long inputs run four independent streams over four neighbouring
// blocks and join them afterwards; the result is always that of the one-byte-at-a-time loop.
#include "z512/firmware/crc32.h"

#include <array>
#include <cstddef>

#include "z512/byte_order.h"

namespace {

constexpr uint32_t kPolynomial = 0xEDB88320u;
constexpr int kSlices = 8;
using Tables = std::array<std::array<uint32_t, 256>, kSlices>;

constexpr Tables make_tables() {
  Tables t{};
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? kPolynomial ^ (c >> 1) : c >> 1;
    t[0][n] = c;
  }
  // t[k][n]: the CRC register after byte n is followed by k zero bytes.
  for (int k = 1; k < kSlices; ++k) {
    for (uint32_t n = 0; n < 256; ++n) t[k][n] = t[0][t[k - 1][n] & 0xFF] ^ (t[k - 1][n] >> 8);
  }
  return t;
}

constexpr Tables kTables = make_tables();
static_assert(kTables[0][1] == 0x77073096u && kTables[0][128] == 0xEDB88320u, "not the CRC-32 table");

constexpr uint32_t kStreams = 4;
constexpr uint32_t kBlock = 2048;  // bytes of each stream per round

// The register polynomial times x^(8 * kBlock) modulo the CRC polynomial, in the reflected bit order:
// what feeding kBlock zero bytes does to a register, as one constant.
constexpr uint32_t make_block_shift() {
  uint32_t r = 0x80000000u;  // the polynomial 1
  for (uint32_t i = 0; i < kBlock; ++i) r = kTables[0][r & 0xFF] ^ (r >> 8);
  return r;
}
constexpr uint32_t kBlockShift = make_block_shift();

// a times b modulo the CRC polynomial, both in the reflected bit order.
uint32_t multiply_mod(uint32_t a, uint32_t b) {
  uint32_t product = 0;
  for (uint32_t m = 0x80000000u; m != 0; m >>= 1) {
    if (a & m) product ^= b;
    b = (b & 1) ? (b >> 1) ^ kPolynomial : b >> 1;
  }
  return product;
}

inline uint32_t step8(uint32_t c, const uint8_t* p) {
  const uint32_t lo = c ^ load_le32(p);
  const uint32_t hi = load_le32(p + 4);
  return kTables[7][lo & 0xFF] ^ kTables[6][(lo >> 8) & 0xFF] ^ kTables[5][(lo >> 16) & 0xFF] ^ kTables[4][lo >> 24] ^
         kTables[3][hi & 0xFF] ^ kTables[2][(hi >> 8) & 0xFF] ^ kTables[1][(hi >> 16) & 0xFF] ^ kTables[0][hi >> 24];
}

}  // namespace

const uint32_t* crc32_table() {
  return kTables[0].data();
}

uint32_t crc32_update(uint32_t crc, const void* data, uint32_t length) {
  if (data == nullptr) return crc;
  const auto* p = static_cast<const uint8_t*>(data);
  uint32_t c = ~crc;
  // The register is linear in its start and the data: the other streams start from 0, and the
  // first one's register moves over their blocks by multiplication.
  while (length >= kStreams * kBlock) {
    uint32_t c1 = 0;
    uint32_t c2 = 0;
    uint32_t c3 = 0;
    for (const uint8_t* end = p + kBlock; p < end; p += 8) {
      c = step8(c, p);
      c1 = step8(c1, p + kBlock);
      c2 = step8(c2, p + 2 * kBlock);
      c3 = step8(c3, p + 3 * kBlock);
    }
    c = multiply_mod(kBlockShift, c) ^ c1;
    c = multiply_mod(kBlockShift, c) ^ c2;
    c = multiply_mod(kBlockShift, c) ^ c3;
    p += (kStreams - 1) * kBlock;
    length -= kStreams * kBlock;
  }
  for (; length > 7; length -= 8, p += 8) c = step8(c, p);
  while (length-- > 0) c = kTables[0][(c ^ *p++) & 0xFF] ^ (c >> 8);
  return ~c;
}
