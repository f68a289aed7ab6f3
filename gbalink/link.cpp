#include "link.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <utility>

namespace kivro::gbalink {

namespace {

// Inputs are copied through one buffer of this size, reused for both.
constexpr size_t kCopyBufferSize = 256 * 1024;

// The output under construction: a temporary file and its write position.
class OutputFile {
 public:
  explicit OutputFile(std::string name) : name_(std::move(name)), temp_(name_ + ".XXXXXX") {}
  ~OutputFile() {
    if (fd_ >= 0) close(fd_);
    if (created_) unlink(temp_.c_str());
  }

  bool open(Failure& failure) {
    fd_ = mkstemp(temp_.data());
    created_ = fd_ >= 0;
    mode_t mask = umask(0);
    umask(mask);
    if (created_ && fchmod(fd_, 0666 & ~mask) == 0) return true;
    failure = {&msg::kCannotOpenOutput, name_};
    return false;
  }

  bool write(const uint8_t* data, size_t size, Failure& failure) {
    for (size_t done = 0; done < size;) {
      ssize_t n = ::write(fd_, data + done, size - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        failure = {&msg::kCannotWrite, name_};
        return false;
      }
      done += static_cast<size_t>(n);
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
    int fd = std::exchange(fd_, -1);
    if (close(fd) != 0) {
      failure = {&msg::kCannotWrite, name_};
      return false;
    }
    if (rename(temp_.c_str(), name_.c_str()) != 0) {
      failure = {&msg::kCannotOpenOutput, name_};
      return false;
    }
    created_ = false;
    return true;
  }

 private:
  std::string name_;
  std::string temp_;
  int fd_ = -1;
  bool created_ = false;
  uint64_t position_ = 0;
};

// An input opened for copying, with its length taken when it was opened.
class InputFile {
 public:
  ~InputFile() {
    if (fd_ >= 0) close(fd_);
  }

  // The regular file `name`; anything else can't be opened.
  bool open(const std::string& name, Failure& failure) {
    name_ = name;
    fd_ = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat st;
    if (fd_ < 0 || fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
      failure = {&msg::kCannotOpenInput, name};
      return false;
    }
    size_ = static_cast<uint64_t>(st.st_size);
    return true;
  }

  uint64_t size() const { return size_; }

  // Copies exactly size() bytes to `out` through `buffer`; ending early is a
  // read failure.
  bool copy_to(OutputFile& out, uint8_t* buffer, Failure& failure) const {
    for (uint64_t left = size_; left > 0;) {
      ssize_t n = read(fd_, buffer, std::min<uint64_t>(left, kCopyBufferSize));
      if (n < 0 && errno == EINTR) continue;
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
  int fd_ = -1;
  uint64_t size_ = 0;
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
  std::printf(failure.message->gbk, failure.subject.c_str());
  std::fflush(stdout);
  return 1;
}

}  // namespace kivro::gbalink
