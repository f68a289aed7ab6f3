// The parts of the platform interface that are the same on every system.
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

}  // namespace kivro::platform
