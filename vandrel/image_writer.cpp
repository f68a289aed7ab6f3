/*
 * Streams the image through one buffer into a replacement file; a byte appended is counted in
 * fill_ while buffered and in flushed_ once written. open must succeed first, since the appending
 * calls fill the buffer it allocates. Appends check their whole count against the size limit
 * before storing a byte, and flush a full buffer only when more bytes follow. commit comes last,
 * after every patch.
 */
#include "image_writer.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

namespace kivro::vandrel {

namespace {

constexpr size_t kBufferSize = 256 * 1024;

}  // namespace

ImageWriter::ImageWriter(std::string name) : name_(std::move(name)) {}

bool ImageWriter::open(Failure& failure) {
  buffer_.reset(new (std::nothrow) uint8_t[kBufferSize]);
  if (!buffer_) {
    failure = {&msg::kOutOfMemory, {}};
    return false;
  }
  if (file_.create(name_, platform::WriteMode::binary)) return true;
  failure = {&msg::kCannotOpenOutput, name_};
  return false;
}

bool ImageWriter::check_room(uint64_t count, Failure& failure) const {
  // position() + count could wrap for a huge count; the subtraction can't, as every append passes
  // this check and so keeps position() within the limit.
  if (count <= kMaxImageSize - position()) return true;
  failure = {&msg::kImageTooLarge, {}};
  return false;
}

bool ImageWriter::write_failed(Failure& failure) const {
  failure = {&msg::kCannotWrite, name_};
  return false;
}

bool ImageWriter::flush(Failure& failure) {
  if (!file_.write(buffer_.get(), fill_)) return write_failed(failure);
  // Moving the count from fill_ to flushed_ leaves position() unchanged.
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
  // At position 70 with boundary 32 this adds 26 bytes, up to 96; at 64 the outer remainder turns
  // 32 into 0.
  return reserve((boundary - position() % boundary) % boundary, failure);
}

bool ImageWriter::copy_from(platform::InputFile& file, const std::string& path, Failure& failure) {
  uint64_t length = file.size();
  if (!check_room(length, failure)) return false;
  while (length > 0) {
    if (fill_ == kBufferSize && !flush(failure)) return false;
    size_t want = static_cast<size_t>(std::min<uint64_t>(length, kBufferSize - fill_));
    // A read may give fewer bytes than wanted; the loop goes on behind those that came.
    int64_t n = file.read(buffer_.get() + fill_, want);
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
  // With flushed_ at 262144, 128 bytes for offset 262080 are split: 64 go to the file, 64 to the
  // start of the buffer.
  if (in_file > 0 && !file_.write_at(at, data, in_file)) return write_failed(failure);
  if (count > in_file) std::memcpy(buffer_.get() + (at + in_file - flushed_), data + in_file, count - in_file);
  return true;
}

bool ImageWriter::commit(Failure& failure) {
  if (!flush(failure)) return false;
  switch (file_.commit()) {
    case platform::ReplacementFile::Commit::done: return true;
    case platform::ReplacementFile::Commit::write_failed: return write_failed(failure);
    case platform::ReplacementFile::Commit::replace_failed: break;
  }
  failure = {&msg::kCannotOpenOutput, name_};
  return false;
}

}  // namespace kivro::vandrel
