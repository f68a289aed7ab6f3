// Searches over the post-pass text that are run once per line or label, so
// they are written inline, 16 bytes at a time, rather than as library calls;
// and the removal of its zero bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kivro::text {

// The first `c` in [from, size) of `bytes`, or `size`.
inline size_t find_byte(const char* bytes, size_t from, size_t size, char c) {
  size_t i = from;
#if defined(__SSE2__)
  const __m128i wanted = _mm_set1_epi8(c);
  for (; i + 16 <= size; i += 16) {
    __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
    if (unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, wanted))))
      return i + static_cast<size_t>(__builtin_ctz(mask));
  }
#endif
  for (; i < size; ++i)
    if (bytes[i] == c) return i;
  return size;
}

// CR and LF end lines.
constexpr bool is_line_end(char c) { return c == '\r' || c == '\n'; }

// The first CR or LF in [from, size) of `bytes`, or `size`.
inline size_t find_line_end(const char* bytes, size_t from, size_t size) {
  size_t i = from;
#if defined(__SSE2__)
  const __m128i cr = _mm_set1_epi8('\r'), lf = _mm_set1_epi8('\n');
  for (; i + 16 <= size; i += 16) {
    __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
    __m128i ends = _mm_or_si128(_mm_cmpeq_epi8(block, cr), _mm_cmpeq_epi8(block, lf));
    if (unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(ends)))
      return i + static_cast<size_t>(__builtin_ctz(mask));
  }
#endif
  for (; i < size; ++i)
    if (bytes[i] == '\r' || bytes[i] == '\n') return i;
  return size;
}

// The last CR or LF in [0, p) of `bytes`, or SIZE_MAX when none stands there.
inline size_t last_line_end_before(const char* bytes, size_t p) {
#if defined(__SSE2__)
  const __m128i cr = _mm_set1_epi8('\r'), lf = _mm_set1_epi8('\n');
  for (; p >= 16; p -= 16) {
    __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + p - 16));
    __m128i ends = _mm_or_si128(_mm_cmpeq_epi8(block, cr), _mm_cmpeq_epi8(block, lf));
    if (unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(ends)))
      return p - 16 + static_cast<size_t>(31 - __builtin_clz(mask));
  }
#endif
  while (p > 0)
    if (is_line_end(bytes[--p])) return p;
  return SIZE_MAX;
}

// The first occurrence of `needle` in [from, size), or `size`. Blocks are
// tested for two of the needle's bytes at once, at offsets `first` < `second`
// (best two bytes that rarely stand at that distance in the text).
inline size_t find_string(const char* bytes, size_t from, size_t size, std::string_view needle, size_t first = 0,
                          size_t second = std::string_view::npos) {
  const size_t k = needle.size();
  if (second >= k) second = k - 1;
  if (size < k) return size;
  size_t i = from;
#if defined(__SSE2__)
  const __m128i a = _mm_set1_epi8(needle[first]), b = _mm_set1_epi8(needle[second]);
  for (; i + k + 16 <= size; i += 16) {
    __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i + first));
    __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i + second));
    unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(x, a), _mm_cmpeq_epi8(y, b))));
    for (; mask; mask &= mask - 1) {
      size_t at = i + static_cast<size_t>(__builtin_ctz(mask));
      if (memcmp(bytes + at, needle.data(), k) == 0) return at;
    }
  }
#endif
  for (; i + k <= size; ++i)
    if (memcmp(bytes + i, needle.data(), k) == 0) return i;
  return size;
}

// Moves the bytes of [0, size) other than zero bytes up to the start, in
// order, and returns how many there are.
inline size_t remove_zero_bytes(char* bytes, size_t size) {
  size_t read = 0, write = 0;
  while (read < size) {
    size_t end = find_byte(bytes, read, size, '\0');
    if (write != read) memmove(bytes + write, bytes + read, end - read);
    write += end - read;
    read = end;
    while (read < size && bytes[read] == '\0') ++read;
  }
  return write;
}

}  // namespace kivro::text
