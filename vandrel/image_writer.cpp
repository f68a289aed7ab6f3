#include "image_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <utility>

namespace kivro::vandrel {

namespace {

constexpr size_t kBufferSize = 256 * 1024;

// Writes all `count` bytes at `at` (or at the file position when `at` is negative).
bool write_all(int fd, const uint8_t* data, size_t count, off_t at = -1) {
  while (count > 0) {
    ssize_t n = at < 0 ? write(fd, data, count) : pwrite(fd, data, count, at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    count -= static_cast<size_t>(n);
    if (at >= 0) at += n;
  }
  return true;
}

}  // namespace

ImageWriter::ImageWriter(std::string name) : name_(std::move(name)), temp_(name_ + ".XXXXXX") {}

ImageWriter::~ImageWriter() {
  if (fd_ >= 0) close(fd_);
  if (created_) unlink(temp_.c_str());
}

bool ImageWriter::open(Failure& failure) {
  buffer_.reset(new (std::nothrow) uint8_t[kBufferSize]);
  if (!buffer_) {
    failure = {&msg::kOutOfMemory, {}};
    return false;
  }
  fd_ = mkstemp(temp_.data());
  created_ = fd_ >= 0;
  mode_t mask = umask(0);
  umask(mask);
  if (created_ && fchmod(fd_, 0666 & ~mask) == 0) return true;
  failure = {&msg::kCannotOpenOutput, name_};
  return false;
}

bool ImageWriter::check_room(uint64_t count, Failure& failure) const {
  if (count <= kMaxImageSize - position()) return true;
  failure = {&msg::kImageTooLarge, {}};
  return false;
}

bool ImageWriter::write_failed(Failure& failure) const {
  failure = {&msg::kCannotWrite, name_};
  return false;
}

bool ImageWriter::flush(Failure& failure) {
  if (!write_all(fd_, buffer_.get(), fill_)) return write_failed(failure);
  flushed_ += fill_;
  fill_ = 0;
  return true;
}

bool ImageWriter::append_zeros(uint64_t count, Failure& failure) {
  while (count > 0) {
    if (fill_ == kBufferSize && !flush(failure)) return false;
    size_t part = static_cast<size_t>(std::min<uint64_t>(count, kBufferSize - fill_));
    std::memset(buffer_.get() + fill_, 0, part);
    fill_ += part;
    count -= part;
  }
  return true;
}

bool ImageWriter::reserve(uint64_t count, Failure& failure) {
  return check_room(count, failure) && append_zeros(count, failure);
}

bool ImageWriter::pad_to(uint64_t boundary, Failure& failure) {
  return reserve((boundary - position() % boundary) % boundary, failure);
}

bool ImageWriter::copy_from(int fd, uint64_t length, const std::string& path, Failure& failure) {
  if (!check_room(length, failure)) return false;
  while (length > 0) {
    if (fill_ == kBufferSize && !flush(failure)) return false;
    size_t want = static_cast<size_t>(std::min<uint64_t>(length, kBufferSize - fill_));
    ssize_t n = read(fd, buffer_.get() + fill_, want);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {  // an error, or the file is shorter than its length
      failure = {&msg::kCannotRead, path};
      return false;
    }
    fill_ += static_cast<size_t>(n);
    length -= static_cast<uint64_t>(n);
  }
  return true;
}

bool ImageWriter::patch(uint64_t at, const uint8_t* data, size_t count, Failure& failure) {
  // The part below flushed_ is in the file already, the rest still in the buffer.
  size_t in_file = at < flushed_ ? static_cast<size_t>(std::min<uint64_t>(count, flushed_ - at)) : 0;
  if (in_file > 0 && !write_all(fd_, data, in_file, static_cast<off_t>(at))) return write_failed(failure);
  if (count > in_file) std::memcpy(buffer_.get() + (at + in_file - flushed_), data + in_file, count - in_file);
  return true;
}

bool ImageWriter::commit(Failure& failure) {
  if (!flush(failure)) return false;
  int fd = std::exchange(fd_, -1);
  if (close(fd) != 0) return write_failed(failure);
  if (rename(temp_.c_str(), name_.c_str()) != 0) {
    failure = {&msg::kCannotOpenOutput, name_};
    return false;
  }
  created_ = false;
  return true;
}

}  // namespace kivro::vandrel
