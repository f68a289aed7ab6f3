// Reading vdltool's input whole through the platform layer. (The extracted
// tree is created through platform/output_tree.h.)
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace kivro::vdltool::sys {

enum class ReadStatus { ok, cannot_open, cannot_read, too_large, no_memory };

struct FileBytes {
  std::unique_ptr<uint8_t[]> data;
  size_t size = 0;
  std::span<const uint8_t> bytes() const { return {data.get(), size}; }
};

// Reads the regular file `path` whole; files larger than `limit` are refused.
ReadStatus read_file(const std::string& path, uint64_t limit, FileBytes& out);

}  // namespace kivro::vdltool::sys
