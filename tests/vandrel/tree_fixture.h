// A temporary working directory with a Rom/ tree, and running vandrel in it.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <set>
#include <string>

#include "support/test_support.h"

namespace kivro::vandrel::test {

using kivro::test::TempDir;

// The 32 bytes of a directory record, spelled out independently of the builder.
inline std::string record(const std::string& name, uint8_t flags, uint32_t offset = 0, uint32_t size = 0) {
  std::string r(32, '\0');
  r.replace(0, name.size(), name);
  r[15] = static_cast<char>(flags);
  for (int i = 0; i < 4; ++i) {
    r[16 + i] = static_cast<char>(offset >> (8 * i));
    r[20 + i] = static_cast<char>(size >> (8 * i));
  }
  return r;
}

inline const std::string kTerminator(32, '\0');
inline const std::string kEmptyImage = record("Vandrel 1.0", 0x40) + record(".", 0x80) + kTerminator;

// `count` bytes that differ from zero and from each other's neighbours.
inline std::string pattern(size_t count, char seed = 'a') {
  std::string bytes(count, '\0');
  for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<char>(seed + i % 23);
  return bytes;
}

class Tree {
 public:
  std::filesystem::path operator/(const std::string& relative) const { return dir_ / relative; }

  // Creates a file (and its parent directories) under the working directory.
  void file(const std::string& relative, const std::string& bytes = {}) const {
    std::filesystem::create_directories((dir_ / relative).parent_path());
    kivro::test::write_file(dir_ / relative, bytes);
  }
  void directory(const std::string& relative) const { std::filesystem::create_directories(dir_ / relative); }
  void link(const std::string& relative, const std::string& target) const {
    std::filesystem::create_directories((dir_ / relative).parent_path());
    std::filesystem::create_symlink(target, dir_ / relative);
  }
  void fifo(const std::string& relative) const {
    std::filesystem::create_directories((dir_ / relative).parent_path());
    ASSERT_EQ(mkfifo((dir_ / relative).c_str(), 0644), 0);
  }

  kivro::test::RunResult run(long file_size_limit = -1) const {
    return kivro::test::run_program(VANDREL_PATH, {}, dir_.path(), {.file_size_limit = file_size_limit});
  }
  std::string image() const { return kivro::test::read_file(dir_ / "vdl.pak"); }

  // Names directly in the working directory (to see that no stray file was left).
  std::set<std::string> top_level() const {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir_.path())) names.insert(e.path().filename());
    return names;
  }

 private:
  TempDir dir_;
};

}  // namespace kivro::vandrel::test
