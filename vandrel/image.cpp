#include "image.h"

#include <cstdlib>
#include <cstring>

namespace kivro::vandrel {

namespace {

void put_le32(uint8_t* at, uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace

Record make_record(std::string_view name, uint8_t flags, uint32_t offset, uint32_t size) {
  Record record{};
  std::memcpy(record.data(), name.data(), std::min(name.size(), kNameFieldSize));
  record[kFlagsField] = flags;
  put_le32(record.data() + kOffsetField, offset);
  put_le32(record.data() + kSizeField, size);
  return record;
}

void ImageBuffer::FreeDeleter::operator()(uint8_t* p) const { std::free(p); }

// Allocated, not cleared: every byte below the write position is written
// explicitly, and pages above it are never touched.
ImageBuffer::ImageBuffer() : bytes_(static_cast<uint8_t*>(std::malloc(kMaxImageSize))) {}

bool ImageBuffer::append_record(const Record& record) {
  if (!has_room(kRecordSize)) return false;
  std::memcpy(tail(), record.data(), kRecordSize);
  advance(kRecordSize);
  return true;
}

bool ImageBuffer::pad_to(size_t boundary) {
  size_t fill = (boundary - position_ % boundary) % boundary;
  if (!has_room(fill)) return false;
  std::memset(tail(), 0, fill);
  advance(fill);
  return true;
}

void ImageBuffer::set_offset(size_t record_at, uint32_t offset) {
  put_le32(bytes_.get() + record_at + kOffsetField, offset);
}

void ImageBuffer::set_size(size_t record_at, uint32_t size) {
  put_le32(bytes_.get() + record_at + kSizeField, size);
}

}  // namespace kivro::vandrel
