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

TEST(ByteScan, FindStringFindsTheFirstOccurrence) {
  for (uint32_t seed = 1; seed <= 40; ++seed) {
    for (size_t size : {0, 5, 31, 32, 33, 64, 100, 1000}) {
      std::string text = scan_text(seed, size);
      std::string needle = text.size() >= 8 ? text.substr(text.size() / 2, 4) : "abcd";
      for (size_t from : {size_t{0}, size / 3}) {
        size_t expected = text.find(needle, from);
        if (expected == std::string::npos) expected = text.size();
        ASSERT_EQ(text::find_string(text.data(), from, text.size(), needle, 1, 3), expected)
            << seed << " " << size;
      }
    }
  }
}

// The backward search for a line end, from every position of texts around
// its block size (it has one form only).
TEST(ByteScan, LastLineEndBeforeFindsTheNearestLineEnd) {
  for (uint32_t seed = 1; seed <= 40; ++seed) {
    for (size_t size : {0, 1, 15, 16, 17, 31, 32, 33, 100}) {
      std::string text = scan_text(seed, size);
      for (size_t p = 0; p <= size; ++p) {
        size_t expected = p == 0 ? std::string::npos : text.find_last_of("\r\n", p - 1);
        ASSERT_EQ(text::last_line_end_before(text.data(), p), expected == std::string::npos ? SIZE_MAX : expected)
            << seed << " " << size << " " << p;
      }
    }
  }
}

}  // namespace
}  // namespace kivro
