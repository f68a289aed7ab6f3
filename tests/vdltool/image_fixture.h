// Disk images made by hand, spelled out independently of vandrel and of the
// reader, and running vdltool on them.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "support/test_support.h"
#include "vandrel/tree_fixture.h"

namespace kivro::vdltool::test {

using kivro::test::RunResult;
using kivro::test::TempDir;

// Records spelled out as the vandrel tests spell them.
using kivro::vandrel::test::kTerminator;
using kivro::vandrel::test::record;

inline std::string label() { return record("Vandrel 1.0", 0x40); }
inline std::string dot(uint32_t block) { return record(".", 0x80, block); }
inline std::string dot_dot(uint32_t parent) { return record("..", 0x80, parent); }

inline void set32(std::string& image, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) image[at + i] = static_cast<char>(value >> (8 * i));
}

inline std::span<const uint8_t> bytes(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// The tree Rom/a/x.bin (40 bytes), Rom/B.TXT ("hello"), Rom/a.txt (empty):
//   0x000 label, 0x020 ".", 0x040 a -> 0x0c0, 0x060 B.TXT -> 0x180 (5),
//   0x080 a.txt -> 0x1a0 (0), 0x0a0 terminator;
//   0x0c0 "." 0x0c0, 0x0e0 ".." 0, 0x100 x.bin -> 0x140 (40), 0x120 terminator;
//   0x140 x.bin's data and 24 zero bytes, 0x180 "hello" and 27 zero bytes; 0x1a0 end.
inline std::string x_bin_data() {
  std::string data;
  for (int i = 0; i < 40; ++i) data += static_cast<char>('A' + i % 26);
  return data;
}
inline std::string worked_example() {
  return label() + dot(0) + record("a", 0x80, 0xc0) + record("B.TXT", 0x00, 0x180, 5) +
         record("a.txt", 0x00, 0x1a0, 0) + kTerminator + dot(0xc0) + dot_dot(0) + record("x.bin", 0x00, 0x140, 40) +
         kTerminator + x_bin_data() + std::string(24, '\0') + "hello" + std::string(27, '\0');
}

// `depth` directories named d, each in the one above: the root block at 0,
// the block of the directory at depth k at 128 * k, each with its "d" record
// at 0x40 (the deepest block has none).
inline std::string nested_chain(uint32_t depth) {
  std::string image;
  for (uint32_t k = 0; k <= depth; ++k) {
    uint32_t block = 128 * k;
    image += k == 0 ? label() + dot(0) : dot(block) + dot_dot(block - 128);
    image += k < depth ? record("d", 0x80, block + 128) : kTerminator;
    image += kTerminator;
  }
  return image;
}

inline RunResult vdltool(const std::vector<std::string>& args, const TempDir& dir, long file_size_limit = -1) {
  return kivro::test::run_program(VDLTOOL_PATH, args, dir.path(), {.file_size_limit = file_size_limit});
}

}  // namespace kivro::vdltool::test
