// The disk image in memory: 32-byte directory records and file data, laid
// out in one buffer of at most 16 MiB with a write position that only grows.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "messages.h"

namespace kivro::vandrel {

inline constexpr size_t kRecordSize = 32;
inline constexpr size_t kNameFieldSize = 15;
inline constexpr size_t kMaxImageSize = 16 * 1024 * 1024;

inline constexpr uint8_t kFlagFile = 0x00;
inline constexpr uint8_t kFlagLabel = 0x40;
inline constexpr uint8_t kFlagDirectory = 0x80;  // also "." and ".."

inline constexpr std::string_view kLabelName = "Vandrel 1.0";

// Field offsets inside a record; the multi-byte fields are little-endian.
inline constexpr size_t kFlagsField = 15;
inline constexpr size_t kOffsetField = 16;
inline constexpr size_t kSizeField = 20;

using Record = std::array<uint8_t, kRecordSize>;

// All 32 bytes cleared, then the name (at most 15 bytes) and the fields set.
Record make_record(std::string_view name, uint8_t flags, uint32_t offset = 0, uint32_t size = 0);

// Why a run failed: the message and what fills its %s (empty when it has none).
struct Failure {
  const msg::Message* message = nullptr;
  std::string subject;
};

class ImageBuffer {
 public:
  ImageBuffer();
  bool allocated() const { return bytes_ != nullptr; }

  const uint8_t* data() const { return bytes_.get(); }
  size_t position() const { return position_; }

  // True when `count` more bytes fit below the size limit.
  bool has_room(uint64_t count) const { return count <= kMaxImageSize - position_; }

  // Each returns false, writing nothing, when the bytes would not fit.
  bool append_record(const Record& record);
  bool pad_to(size_t boundary);  // zero bytes up to the next multiple of `boundary`

  // Raw access for reading file data in place: fill tail() after has_room, then advance.
  uint8_t* tail() { return bytes_.get() + position_; }
  void advance(size_t count) { position_ += count; }

  // Updates the offset or size field of the record at image offset `record_at`.
  void set_offset(size_t record_at, uint32_t offset);
  void set_size(size_t record_at, uint32_t size);

 private:
  struct FreeDeleter {
    void operator()(uint8_t* p) const;
  };
  std::unique_ptr<uint8_t, FreeDeleter> bytes_;
  size_t position_ = 0;
};

}  // namespace kivro::vandrel
