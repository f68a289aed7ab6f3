// The 16-byte header of a Kivro program file: what natcomp requires of it and
// which of its bits natcomp never examines.
//
//   0-2  "KVR"          3  format version 0x12
//   8    target flags: bits 4, 5 and 6 set; the other bits not examined
//   9    screen width / 16: 15       10  screen height / 16: 10
//   4-7, 11-15  not examined
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace kivro {

inline constexpr size_t kHeaderSize = 16;
// File offset of the first op.
inline constexpr size_t kCodeStart = kHeaderSize;
inline constexpr size_t kFlagsOffset = 8;
inline constexpr uint8_t kRequiredFlags = 0x70;

enum class HeaderVerdict { ok, not_kivro, wrong_target };

// natcomp's test of a header, in its order: a file shorter than the header,
// a wrong magic or version byte is no Kivro program; wrong flags, width or
// height are the wrong target.
constexpr HeaderVerdict judge_header(const uint8_t* h, size_t size) {
  if (size < kHeaderSize || h[0] != 'K' || h[1] != 'V' || h[2] != 'R' || h[3] != 0x12)
    return HeaderVerdict::not_kivro;
  if ((h[kFlagsOffset] & kRequiredFlags) != kRequiredFlags || h[9] != 15 || h[10] != 10)
    return HeaderVerdict::wrong_target;
  return HeaderVerdict::ok;
}

// The header every program starts from: the required bytes, zero elsewhere.
inline constexpr std::array<uint8_t, kHeaderSize> kPlainHeader = {'K', 'V', 'R', 0x12, 0, 0, 0, 0,
                                                                   kRequiredFlags, 15, 10, 0, 0, 0, 0, 0};

// Per header byte, the bits natcomp does not examine; a program may hold
// anything there.
inline constexpr std::array<uint8_t, kHeaderSize> kFreeHeaderBits = {
    0, 0, 0, 0, 0xff, 0xff, 0xff, 0xff, static_cast<uint8_t>(~kRequiredFlags), 0, 0, 0xff, 0xff, 0xff, 0xff, 0xff};

}  // namespace kivro
