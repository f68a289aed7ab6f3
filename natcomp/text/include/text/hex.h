// Lowercase hexadecimal digits, as the translation writes numbers and op
// label names.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>

namespace kivro {

namespace hex_detail {
// "00" to "ff": the two hex digits of each byte value.
inline constexpr std::array<char, 512> kHexPairs = [] {
  std::array<char, 512> pairs{};
  for (int i = 0; i < 256; ++i) {
    pairs[2 * i] = "0123456789abcdef"[i >> 4];
    pairs[2 * i + 1] = "0123456789abcdef"[i & 15];
  }
  return pairs;
}();

}  // namespace hex_detail

// Writes the lowercase hex digits of `value` (no leading zeros, "0" for 0) at
// `out`, which must have 16 bytes of room, and returns their end.
inline char* put_hex(char* out, uint64_t value) {
  if (value < 256) {  // most immediates: one pair, less its leading zero below 16
    memcpy(out, hex_detail::kHexPairs.data() + 2 * value + (value < 16), 2);
    return out + 1 + (value >= 16);
  }
  if (value >> 32) {
    int n = (64 - __builtin_clzll(value) + 3) / 4;
    for (int i = n - 1; i >= 0; --i, value >>= 4) out[i] = "0123456789abcdef"[value & 15];
    return out + n;
  }
  // The eight nibbles spread to one byte each, most significant in the
  // lowest byte, turned into digits together; the leading zeros are then
  // shifted out and the eight bytes stored at once (`out` has room).
  uint64_t x = value;
  x = (x | x << 16) & 0x0000ffff0000ffffull;
  x = (x | x << 8) & 0x00ff00ff00ff00ffull;
  x = (x | x << 4) & 0x0f0f0f0f0f0f0f0full;
  x = __builtin_bswap64(x);
  uint64_t letters = ((x + 0x0606060606060606ull) >> 4) & 0x0101010101010101ull;  // 1 in each byte above 9
  x += 0x3030303030303030ull + letters * ('a' - '0' - 10);
  int n = (32 - __builtin_clz(static_cast<uint32_t>(value)) + 3) / 4;  // value >= 256 here
  x >>= 8 * (8 - n);
  memcpy(out, &x, 8);
  return out + n;
}

}  // namespace kivro
