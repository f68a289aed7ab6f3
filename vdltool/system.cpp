#include "system.h"

#include <new>

#include "platform/platform.h"

namespace kivro::vdltool::sys {

ReadStatus read_file(const std::string& path, uint64_t limit, FileBytes& out) {
  platform::InputFile file;
  if (!file.open(path) || file.kind() != platform::Kind::regular) return ReadStatus::cannot_open;
  if (file.size() > limit) return ReadStatus::too_large;
  out.data.reset(new (std::nothrow) uint8_t[file.size() + 1]);
  out.size = static_cast<size_t>(file.size());
  if (!out.data) return ReadStatus::no_memory;
  // An error, or a file shorter than its length, fails the read.
  if (file.read_full(out.data.get(), out.size) != static_cast<int64_t>(out.size)) return ReadStatus::cannot_read;
  return ReadStatus::ok;
}

}  // namespace kivro::vdltool::sys
