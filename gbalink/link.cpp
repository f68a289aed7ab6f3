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

// An input opened for copying, with its length taken when it was opened.
class InputFile {
 public:
  // The regular file `name`; anything else can't be opened.
  bool open(const std::string& name, Failure& failure) {
    name_ = name;
    if (file_.open(name) && file_.kind() == platform::Kind::regular) return true;
    failure = {&msg::kCannotOpenInput, name};
    return false;
  }

  uint64_t size() const { return file_.size(); }

  // Copies exactly size() bytes to `out` through `buffer`; ending early is a
  // read failure.
  bool copy_to(OutputFile& out, uint8_t* buffer, Failure& failure) {
    for (uint64_t left = size(); left > 0;) {
      int64_t n = file_.read(buffer, static_cast<size_t>(std::min<uint64_t>(left, kCopyBufferSize)));
      if (n <= 0) {
        failure = {&msg::kCannotRead, name_};
        return false;
      }
      if (!out.write(buffer, static_cast<size_t>(n), failure)) return false;
      left -= static_cast<uint64_t>(n);
    }
    return true;
  }

 private:
  std::string name_;
  platform::InputFile file_;
};

}  // namespace

uint64_t cartridge_size(uint64_t runtime_size, uint64_t disk_size) {
  return (runtime_size + kDiskAlignment - 1) / kDiskAlignment * kDiskAlignment + disk_size;
}

bool link_cartridge(const std::string& runtime, const std::string& disk, const std::string& output,
                    Failure& failure) {
  // Both inputs are opened and the size checked before anything is written.
  InputFile runtime_in, disk_in;
  if (!runtime_in.open(runtime, failure) || !disk_in.open(disk, failure)) return false;
  if (cartridge_size(runtime_in.size(), disk_in.size()) > kMaxCartridgeSize) {
    failure = {&msg::kCartridgeTooLarge, {}};
    return false;
  }
  std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[kCopyBufferSize]);
  if (!buffer) {
    failure = {&msg::kOutOfMemory, {}};
    return false;
  }
  OutputFile out(output);
  return out.open(failure) && runtime_in.copy_to(out, buffer.get(), failure) &&
         out.pad_to(kDiskAlignment, failure) && disk_in.copy_to(out, buffer.get(), failure) && out.commit(failure);
}

int run_linker() {
  Failure failure;
  try {
    if (link_cartridge("Kivro.bin", "vdl.pak", "Kivro.gba", failure)) return 0;
  } catch (const std::bad_alloc&) {
    // A temporary output file went with the output object.
    failure = {&msg::kOutOfMemory, {}};
  }
  std::printf(failure.message->output(), failure.subject.c_str());
  std::fflush(stdout);
  return 1;
}

}  // namespace kivro::gbalink
