// The block-wise byte work of the post-pass against byte-by-byte, at lengths
// around its block size, so that each tail and block boundary is crossed.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "text/byte_scan.h"

namespace kivro {
namespace {

// Texts of lines, line ends and zero runs of every length up to 70.
std::string scan_text(uint32_t seed, size_t size) {
  std::mt19937 rng(seed);
  std::string text;
  while (text.size() < size) {
    switch (rng() % 5) {
      case 0: text.append(rng() % 70, '\0'); break;
      case 1: text += rng() % 2 ? "\n" : "\r\n"; break;
      default: text.append(1 + rng() % 40, static_cast<char>('a' + rng() % 26)); break;
    }
  }
  text.resize(size);
  return text;
}

TEST(ByteScan, RemoveZeroBytesKeepsTheOtherBytesInOrder) {
  for (uint32_t seed = 1; seed <= 40; ++seed) {
    for (size_t size : {0, 1, 63, 64, 65, 127, 128, 129, 300, 1000}) {
      std::string text = scan_text(seed, size), expected;
      for (char c : text)
        if (c != '\0') expected += c;
      text.resize(text::remove_zero_bytes(text.data(), text.size()));
      ASSERT_EQ(text, expected) << seed << " " << size;
    }
  }
}

}  // namespace
}  // namespace kivro
