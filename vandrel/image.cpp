/*
 * Fills directory records byte by byte, so the layout doesn't depend on the host's byte order.
 */
#include "image.h"

#include <algorithm>
#include <cstring>

namespace kivro::vandrel {

Record make_record(std::string_view name, uint8_t flags, uint32_t offset, uint32_t size) {
  Record record{};
  // A 15-byte name has no zero behind it; the flags byte follows directly.
  std::memcpy(record.data(), name.data(), std::min(name.size(), kNameFieldSize));
  record[kFlagsField] = flags;
  set_field(record, kOffsetField, offset);
  set_field(record, kSizeField, size);
  return record;
}

void set_field(Record& record, size_t field, uint32_t value) {
  for (size_t i = 0; i < 4; ++i) record[field + i] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace kivro::vandrel
