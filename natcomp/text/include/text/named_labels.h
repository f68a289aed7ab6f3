// Which op labels the lines of a translation name: one bit per file offset,
// set by the translator as it writes each branch or call to an op label. The
// post-pass then knows which op labels to keep without reading the text for
// the names.
#pragma once

#include <cstddef>
#include <cstdint>

#include "text/zeroed_array.h"

namespace kivro {

class NamedLabels {
 public:
  static constexpr size_t kFirstUnprunedOffset = 0x10000000;

  explicit NamedLabels(size_t offsets = 0) : bits_(offsets / 64 + (offsets % 64 != 0)) {}

  // Offsets beyond the program never have a label, so they are not kept.
  void name(size_t offset) {
    if (offset / 64 < bits_.size()) bits_[offset / 64] |= uint64_t{1} << (offset % 64);
  }
  // Whether op label `offset` is named; false beyond the program.
  bool named(size_t offset) const {
    return offset / 64 < bits_.size() && (bits_[offset / 64] >> (offset % 64) & 1) != 0;
  }

  // Whether label pruning keeps op label `offset`: when it is named, or when
  // its name has more than 7 hexadecimal digits (to pruning, no op label).
  bool kept(size_t offset) const { return offset >= kFirstUnprunedOffset || named(offset); }

 private:
  ZeroedArray<uint64_t> bits_;
};

}  // namespace kivro
