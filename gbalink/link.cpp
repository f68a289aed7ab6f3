#include "link.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <new>
#include <utility>

#include "platform/platform.h"

namespace kivro::gbalink {

namespace {

// Inputs are copied through one buffer of this size, reused for both.
constexpr size_t kCopyBufferSize = 256 * 1024;

// The output under construction: a temporary file and its write position.
class OutputFile {
 public:
  explicit OutputFile(std::string name) : name_(std::move(name)) {}

  bool open(Failure& failure) {
    if (file_.create(name_, platform::WriteMode::binary)) return true;
    failure = {&msg::kCannotOpenOutput, name_};
    return false;
  }

  bool write(const uint8_t* data, size_t size, Failure& failure) {
    if (!file_.write(data, size)) {
      failure = {&msg::kCannotWrite, name_};
      return false;
    }
    position_ += size;
    return true;
  }

  // Zero bytes up to the next multiple of `boundary` (at most kDiskAlignment).
  bool pad_to(size_t boundary, Failure& failure) {
    static const uint8_t zeros[kDiskAlignment] = {};
    return write(zeros, (boundary - position_ % boundary) % boundary, failure);
  }

  // Closes the file and puts it in place under its name.
  bool commit(Failure& failure) {
    switch (file_.commit()) {
      case platform::ReplacementFile::Commit::done: return true;
      case platform::ReplacementFile::Commit::write_failed: failure = {&msg::kCannotWrite, name_}; return false;
      case platform::ReplacementFile::Commit::replace_failed: break;
    }
    failure = {&msg::kCannotOpenOutput, name_};
    return false;
  }

 private:
  std::string name_;
  platform::ReplacementFile file_;
  uint64_t position_ = 0;
};

// Copies the regular file `name` to `out` through `buffer`, exactly as many
// bytes as its length; ending early is a read failure.
bool copy_input(const std::string& name, OutputFile& out, uint8_t* buffer, Failure& failure) {
  platform::InputFile in;
  if (!in.open(name) || in.kind() != platform::Kind::regular) {
    failure = {&msg::kCannotOpenInput, name};
    return false;
  }
  for (uint64_t left = in.size(); left > 0;) {
    int64_t n = in.read(buffer, static_cast<size_t>(std::min<uint64_t>(left, kCopyBufferSize)));
    if (n <= 0) {
      failure = {&msg::kCannotRead, name};
      return false;
    }
    if (!out.write(buffer, static_cast<size_t>(n), failure)) return false;
    left -= static_cast<uint64_t>(n);
  }
  return true;
}

}  // namespace

bool link_cartridge(const std::string& runtime, const std::string& disk, const std::string& output,
                    Failure& failure) {
  OutputFile out(output);
  if (!out.open(failure)) return false;
  std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[kCopyBufferSize]);
  if (!buffer) {
    failure = {&msg::kOutOfMemory, {}};
    return false;
  }
  return copy_input(runtime, out, buffer.get(), failure) && out.pad_to(kDiskAlignment, failure) &&
         copy_input(disk, out, buffer.get(), failure) && out.commit(failure);
}

int run_linker() {
  Failure failure;
  if (link_cartridge("Kivro.bin", "vdl.pak", "Kivro.gba", failure)) return 0;
  std::printf(failure.message->output(), failure.subject.c_str());
  std::fflush(stdout);
  return 1;
}

}  // namespace kivro::gbalink
