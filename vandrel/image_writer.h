// The image as it is written: a temporary file beside the output, filled
// through one reused buffer, with a write position that only grows. A
// directory block's place is reserved when the block starts and its records
// are patched in once its entries have been placed.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "image.h"
#include "platform/platform.h"

namespace kivro::vandrel {

class ImageWriter {
 public:
  explicit ImageWriter(std::string name);  // the temporary file is removed unless committed
  ImageWriter(const ImageWriter&) = delete;
  ImageWriter& operator=(const ImageWriter&) = delete;

  // Allocates the buffer and creates the temporary file.
  bool open(Failure& failure);

  uint64_t position() const { return flushed_ + fill_; }

  // Each returns false with `failure` set. Appending past the size limit
  // fails, writing nothing.
  bool reserve(uint64_t count, Failure& failure);  // zero bytes, to be patched later
  bool pad_to(uint64_t boundary, Failure& failure);  // zero bytes up to the next multiple
  // Copies all of `file` (its size when opened); ending early is a read failure of `path`.
  bool copy_from(platform::InputFile& file, const std::string& path, Failure& failure);
  // Overwrites bytes already appended, at image offset `at`.
  bool patch(uint64_t at, const uint8_t* data, size_t count, Failure& failure);

  // Writes out the rest, closes the file and renames it to the output name.
  bool commit(Failure& failure);

 private:
  bool check_room(uint64_t count, Failure& failure) const;
  bool append_zeros(uint64_t count, Failure& failure);
  bool flush(Failure& failure);
  bool write_failed(Failure& failure) const;

  std::string name_;
  platform::ReplacementFile file_;
  std::unique_ptr<uint8_t[]> buffer_;
  size_t fill_ = 0;       // bytes held in buffer_, which starts at image offset flushed_
  uint64_t flushed_ = 0;  // bytes already in the file
};

}  // namespace kivro::vandrel
