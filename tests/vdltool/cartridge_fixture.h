// Runtime images made by hand for the cartridge check, with a header that a
// real console accepts. The logo area holds zero bytes and four chosen ones
// that give it the standard logo's CRC-32: the check recognises the logo by
// that CRC alone, and the logo's own bytes appear nowhere in the tests.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "image_fixture.h"

namespace kivro::vdltool::test {

inline constexpr uint32_t kStandardLogoCrc = 0xd0beb55e;

// CRC-32 (reflected, polynomial 0xedb88320), spelled out apart from the tool's.
inline uint32_t crc32_of(std::string_view bytes) {
  uint32_t crc = 0xffffffff;
  for (char c : bytes) {
    crc ^= static_cast<uint8_t>(c);
    for (int k = 0; k < 8; ++k) crc = (crc & 1) ? (crc >> 1) ^ 0xedb88320 : crc >> 1;
  }
  return ~crc;
}

inline uint32_t logo_crc(const std::string& image) { return crc32_of(std::string_view(image).substr(4, 156)); }

// Chooses bytes 0x9c to 0x9f so that the logo area's CRC-32 is `crc`. For a
// fixed length the CRC is affine in the message bits, so the four bytes solve
// a 32 x 32 system over GF(2).
inline void set_logo_crc(std::string& image, uint32_t crc) {
  auto with = [&image](uint32_t x) {
    set32(image, 0x9c, x);
    return logo_crc(image);
  };
  const uint32_t zero = with(0);
  // basis[b]: a combination of bits of x (second) whose effect (first) has b as its highest bit
  std::array<std::pair<uint32_t, uint32_t>, 32> basis{};
  for (int bit = 0; bit < 32; ++bit) {
    uint32_t effect = with(1u << bit) ^ zero, bits = 1u << bit;
    for (int b = 31; b >= 0 && effect; --b) {
      if (!(effect >> b & 1)) continue;
      if (!basis[b].first) {
        basis[b] = {effect, bits};
        break;
      }
      effect ^= basis[b].first;
      bits ^= basis[b].second;
    }
  }
  uint32_t want = crc ^ zero, x = 0;
  for (int b = 31; b >= 0; --b) {
    if (!(want >> b & 1)) continue;
    want ^= basis[b].first;
    x ^= basis[b].second;
  }
  with(x);
}

// The byte at 0xbd that makes bytes 0xa0 to 0xbd add up to -0x19.
inline uint8_t complement_of(const std::string& image) {
  unsigned sum = 0x19;
  for (size_t i = 0xa0; i < 0xbd; ++i) sum += static_cast<uint8_t>(image[i]);
  return static_cast<uint8_t>(-sum);
}
inline void set_complement(std::string& image) { image[0xbd] = static_cast<char>(complement_of(image)); }

// A runtime image of `size` bytes (at least 0xc4) that every check accepts:
// the entry branch to 0xc0, the logo area with the standard CRC, title and
// codes, 0x96 at 0xb2, the complement, a branch at 0xc0, and no zero byte
// after the header, so that gbalink's fill is all the zero bytes before the
// disk image.
inline std::string runtime_image(size_t size) {
  std::string image(size, '\0');
  set32(image, 0x00, 0xea00002e);  // b 0xc0
  set_logo_crc(image, kStandardLogoCrc);
  image.replace(0xa0, 16, "KIVRO TEST\0\0KVTE", 16);
  image.replace(0xb0, 2, "01");
  image[0xb2] = static_cast<char>(0x96);
  set_complement(image);
  set32(image, 0xc0, 0xeaffffff);  // b 0xc4
  for (size_t i = 0xc4; i < size; ++i) image[i] = static_cast<char>(1 + i % 251);
  return image;
}

}  // namespace kivro::vdltool::test
