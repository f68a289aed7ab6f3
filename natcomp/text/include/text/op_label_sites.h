// Where the op labels of a translation stand, for a translation written
// without them. Most op labels are named by no branch or call, and label
// pruning would only remove them again; a run of natcomp therefore notes
// each op label's place and file offset instead of writing it, and the
// post-pass puts in only the named ones.
//
// A site is noted as its distances from the site before, in the text and in
// the file, mostly in 4 bytes; the list can be walked either way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "text/byte_scan.h"
#include "text/hex.h"
#include "text/large_array.h"

namespace kivro {

// "\nC%x:": the op label line that a translation writes before an op, the
// line end before it included. `buffer` holds the text; the view points into it.
inline std::string_view op_label_line(char (&buffer)[24], uint64_t offset) {
  buffer[0] = '\n';
  buffer[1] = 'C';
  char* end = put_hex(buffer + 2, offset);
  *end++ = ':';
  return std::string_view(buffer, static_cast<size_t>(end - buffer));
}

// The size of that line.
constexpr size_t op_label_line_size(uint64_t offset) {
  size_t digits = 1;
  while (offset >>= 4) ++digits;
  return 3 + digits;
}

// Whether leaving out an op label that stands at `at` in `text` is what
// label pruning does to it: a line end follows, then a line. With
// `complete`, `text` ends where it ends (a line end may be its last byte);
// otherwise the byte after the line end must be there to tell.
inline bool omission_is_pruning(std::string_view text, size_t at, bool complete) {
  if (at >= text.size() || !text::is_line_end(text[at])) return false;
  return at + 1 == text.size() ? complete : !text::is_line_end(text[at + 1]);
}

class OpLabelSites {
 public:
  // Largest program image whose op labels are noted (a larger one has them
  // written as text).
  static constexpr uint64_t kMaxOffset = UINT32_MAX;

  // Room for `count` sites without growing (the pages are touched only when used).
  void reserve(size_t count) { words_.reserve(count); }

  size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  // Position of the last site (0 with none).
  uint64_t end_position() const { return position_; }
  // File offset of the last site's op label.
  uint32_t last_offset() const { return offset_; }

  // Notes the op label of `offset` at text position `position`; neither is
  // before the last site's.
  void add(uint64_t position, uint32_t offset) {
    uint64_t distance = position - position_, step = offset - offset_;
    if (distance < kMaxShortDistance && step < kMaxShortStep) {
      words_.push_back(static_cast<uint32_t>(distance << kStepBits | step));
    } else {
      words_.insert(words_.end(), {kLong, static_cast<uint32_t>(distance), static_cast<uint32_t>(distance >> 32),
                                   static_cast<uint32_t>(step), kLong});
    }
    position_ = position;
    offset_ = offset;
    ++count_;
  }

  // Notes that some site may be followed by something other than a line end
  // and a line (an empty line, or more on the label's own line); such sites
  // need a closer look before labels are left out.
  void note_unusual() { unusual_ = true; }
  bool unusual() const { return unusual_; }

  // Moves the last site back to `position`, which is not before the site
  // before it.
  void move_last_to(uint64_t position) {
    uint64_t back = position_ - position;
    if (words_.back() == kLong) {
      uint64_t distance = long_distance(&words_[words_.size() - 5]) - back;
      words_[words_.size() - 4] = static_cast<uint32_t>(distance);
      words_[words_.size() - 3] = static_cast<uint32_t>(distance >> 32);
    } else {
      words_.back() -= static_cast<uint32_t>(back << kStepBits);
    }
    position_ = position;
  }

  // Calls `visit(position, offset)` for each site in text order.
  template <typename Visit>
  void for_each(Visit&& visit) const {
    uint64_t position = 0;
    uint32_t offset = 0;
    const uint32_t* word = words_.data();
    const uint32_t* end = word + words_.size();
    while (word < end) {
      if (*word != kLong) {
        position += *word >> kStepBits;
        offset += *word & kStepMask;
        ++word;
      } else {
        position += long_distance(word);
        offset += word[3];
        word += 5;
      }
      visit(position, offset);
    }
  }
  // The same from the last site to the first.
  template <typename Visit>
  void for_each_backwards(Visit&& visit) const {
    uint64_t position = position_;
    uint32_t offset = offset_;
    const uint32_t* begin = words_.data();
    const uint32_t* word = begin + words_.size();
    while (word > begin) {
      visit(position, offset);
      if (word[-1] != kLong) {
        --word;
        position -= *word >> kStepBits;
        offset -= *word & kStepMask;
      } else {
        word -= 5;
        position -= long_distance(word);
        offset -= word[3];
      }
    }
  }

 private:
  // A site is one word, the text distance from the site before in the high
  // bits and the offset step in the low ones, or when either is too large,
  // five: kLong, the distance (64 bits), the step, kLong (readable from
  // either end; no one-word site equals kLong).
  static constexpr int kStepBits = 12;
  static constexpr uint32_t kStepMask = (1u << kStepBits) - 1;
  static constexpr uint64_t kMaxShortStep = kStepMask;
  static constexpr uint64_t kMaxShortDistance = (uint64_t{1} << (32 - kStepBits)) - 1;
  static constexpr uint32_t kLong = UINT32_MAX;

  static uint64_t long_distance(const uint32_t* record) { return record[1] | uint64_t{record[2]} << 32; }

  std::vector<uint32_t, LargeArrayAllocator<uint32_t>> words_;
  uint64_t position_ = 0;  // of the last site
  uint32_t offset_ = 0;    // of the last site
  size_t count_ = 0;
  bool unusual_ = false;
};

}  // namespace kivro
