// The disk image format: 32-byte directory records and file data, each
// starting at a multiple of 32, at most 16 MiB in all.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "messages.h"

namespace kivro::vandrel {

inline constexpr size_t kRecordSize = 32;
inline constexpr size_t kNameFieldSize = 15;
inline constexpr uint64_t kMaxImageSize = 16 * 1024 * 1024;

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

// Sets the offset or size field of a record.
void set_field(Record& record, size_t field, uint32_t value);

// Why a run failed: the message and what fills its %s (empty when it has none).
struct Failure {
  const msg::Message* message = nullptr;
  std::string subject;
};

}  // namespace kivro::vandrel
