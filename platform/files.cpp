// The parts of the platform interface that are the same on every system.
#include <utility>

#include "platform/output_tree.h"
#include "platform/platform.h"

namespace kivro::platform {

int64_t InputFile::read_full(void* data, size_t count) {
  auto* bytes = static_cast<uint8_t*>(data);
  size_t done = 0;
  while (done < count) {
    int64_t n = read(bytes + done, count - done);
    if (n < 0) return -1;
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return static_cast<int64_t>(done);
}

bool ReplacementFile::write(const void* data, size_t count) {
  return count == 0 || fwrite(data, 1, count, stream_) == count;
}

bool ReplacementFile::write_at(uint64_t offset, const void* data, size_t count) {
  return seek(offset, false) && write(data, count) && seek(0, true);
}

ReplacementFile::Commit ReplacementFile::commit() {
  FILE* stream = stream_;
  stream_ = nullptr;
  bool written = fflush(stream) == 0 && !ferror(stream);
  written = fclose(stream) == 0 && written;
  Commit result = !written                         ? Commit::write_failed
                  : put_in_place(temp_, target_) ? Commit::done
                                                   : Commit::replace_failed;
  if (result == Commit::done) created_ = false;
  discard();
  return result;
}

void ReplacementFile::discard() {
  if (stream_) fclose(stream_);
  stream_ = nullptr;
  if (created_) remove_file(temp_);
  created_ = false;
}

// --- OutputDirectory

bool is_plain_entry_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos && system_keeps_name(name);
}

OutputDirectory::~OutputDirectory() { close(); }

OutputDirectory::OutputDirectory(OutputDirectory&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)), path_(std::move(other.path_)) {}

OutputDirectory& OutputDirectory::operator=(OutputDirectory&& other) noexcept {
  if (this != &other) {
    close();
    handle_ = std::exchange(other.handle_, -1);
    path_ = std::move(other.path_);
  }
  return *this;
}

}  // namespace kivro::platform
