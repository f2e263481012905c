/*
 * Computes MD5 by running each 64-byte chunk of the input, then a padded tail, through one mixing
 * function that updates four state words. Words are read and written byte by byte, lowest first,
 * so the result does not depend on the machine's byte order.
 */
#include "platform/foundation/md5.h"

#include <bit>
#include <cmath>
#include <cstring>

namespace fnd {
namespace {

struct Tables {
  uint32_t k[64];
  int shift[64];
  Tables() {
    static const int kShifts[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};
    for (int i = 0; i < 64; ++i) {
      // The integer part of 2^32 * |sin(i + 1)|: exact in double precision for these 64 values.
      k[i] = uint32_t(std::floor(std::fabs(std::sin(double(i + 1))) * 4294967296.0));
      // One row for each 16 steps, its four shifts repeating: step 20 takes row 1, column 0, which
      // is 5.
      shift[i] = kShifts[i / 16][i % 4];
    }
  }
};

uint32_t loadLittle(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

void block(uint32_t state[4], const uint8_t* chunk, const Tables& t) {
  uint32_t m[16];
  for (int i = 0; i < 16; ++i) m[i] = loadLittle(chunk + 4 * i);
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  for (int i = 0; i < 64; ++i) {
    uint32_t f;
    int g;
    if (i < 16) {
      f = (b & c) | (~b & d);
      g = i;
    } else if (i < 32) {
      f = (d & b) | (~d & c);
      // Each round reads all 16 words in another order: steps 16, 17 and 18 take words 1, 6 and
      // 11.
      g = (5 * i + 1) % 16;
    } else if (i < 48) {
      f = b ^ c ^ d;
      g = (3 * i + 5) % 16;
    } else {
      f = c ^ (b | ~d);
      g = (7 * i) % 16;
    }
    const uint32_t next = b + std::rotl(a + f + t.k[i] + m[g], t.shift[i]);
    a = d;
    d = c;
    c = b;
    b = next;
  }
  // Adding to the old state, not replacing it, chains this chunk to those before it.
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
}

}  // namespace

std::array<uint8_t, 16> md5(std::string_view bytes) {
  static const Tables tables;
  uint32_t state[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  size_t whole = bytes.size() / 64 * 64;
  for (size_t i = 0; i < whole; i += 64) block(state, data + i, tables);
  // The tail, a 1 bit, zeros and the length in bits fill one or two blocks.
  uint8_t tail[128] = {};
  const size_t rest = bytes.size() - whole;
  // An empty view may have a null pointer, which memcpy must not get even for zero bytes.
  if (rest) std::memcpy(tail, data + whole, rest);
  tail[rest] = 0x80;
  // The 0x80 byte and the 8 length bytes need 9 bytes: a rest of 55 just fills one block, 56 needs
  // a second.
  const size_t tailSize = rest < 56 ? 64 : 128;
  const uint64_t bits = uint64_t(bytes.size()) * 8;
  for (int i = 0; i < 8; ++i) tail[tailSize - 8 + i] = uint8_t(bits >> (8 * i));
  for (size_t i = 0; i < tailSize; i += 64) block(state, tail + i, tables);
  std::array<uint8_t, 16> digest;
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) digest[4 * i + j] = uint8_t(state[i] >> (8 * j));
  }
  return digest;
}

std::string md5Hex(std::string_view bytes) {
  static const char kHex[] = "0123456789abcdef";
  std::string hex;
  for (uint8_t byte : md5(bytes)) {
    // High half first: 0xa3 becomes "a3".
    hex += kHex[byte >> 4];
    hex += kHex[byte & 15];
  }
  return hex;
}

}  // namespace fnd
