// Where the op labels of a translation stand, for a translation written
// without them. Most op labels are named by no branch or call, and label
// pruning would only remove them again; a run of natcomp therefore notes
// each op label's place and file offset instead of writing it, and the
// post-pass puts in only the named ones.
//
// A site is noted as the distance from the site before (32 bits; a longer
// distance is bridged by filler sites that stand for no label) and the file
// offset, so a site costs 8 bytes and the list can be walked either way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace kivro {

// "\nC%x:": the op label line that a translation writes before an op, the
// line end before it included. `buffer` holds the text; the view points into it.
inline std::string_view op_label_line(char (&buffer)[24], uint64_t offset) {
  char digits[16];
  int n = 0;
  do {
    digits[n++] = "0123456789abcdef"[offset & 15];
    offset >>= 4;
  } while (offset);
  char* out = buffer;
  *out++ = '\n';
  *out++ = 'C';
  while (n) *out++ = digits[--n];
  *out++ = ':';
  return std::string_view(buffer, static_cast<size_t>(out - buffer));
}

// The size of that line.
constexpr size_t op_label_line_size(uint64_t offset) {
  size_t digits = 1;
  while (offset >>= 4) ++digits;
  return 3 + digits;
}

class OpLabelSites {
 public:
  // File offsets above this are not noted (their labels are written as text).
  static constexpr uint64_t kMaxOffset = UINT32_MAX - 1;

  // Room for `count` sites without growing (the pages are touched only when used).
  void reserve(size_t count) { words_.reserve(2 * count); }

  size_t size() const { return words_.size() / 2; }
  bool empty() const { return words_.empty(); }
  // Position of the last site (0 with none).
  uint64_t end_position() const { return position_; }
  // File offset of the last site's op label (a filler's when it stands for none).
  uint32_t last_offset() const { return words_.back(); }

  // Notes the op label of `offset` at text position `position`, which is not
  // before the last site's.
  void add(uint64_t position, uint32_t offset) {
    uint64_t distance = position - position_;
    while (distance > kMaxDistance) {
      words_.push_back(kMaxDistance);
      words_.push_back(kFiller);
      distance -= kMaxDistance;
    }
    words_.push_back(static_cast<uint32_t>(distance));
    words_.push_back(offset);
    position_ = position;
  }

  // Moves the last site back to `position`, which is not before the site
  // before it.
  void move_last_to(uint64_t position) {
    words_[words_.size() - 2] -= static_cast<uint32_t>(position_ - position);
    position_ = position;
  }

  // Calls `visit(position, offset)` for each site in text order.
  template <typename Visit>
  void for_each(Visit&& visit) const {
    uint64_t position = 0;
    for (size_t i = 0; i < words_.size(); i += 2) {
      position += words_[i];
      if (words_[i + 1] != kFiller) visit(position, words_[i + 1]);
    }
  }
  // The same from the last site to the first.
  template <typename Visit>
  void for_each_backwards(Visit&& visit) const {
    uint64_t position = position_;
    for (size_t i = words_.size(); i > 0; i -= 2) {
      if (words_[i - 1] != kFiller) visit(position, words_[i - 1]);
      position -= words_[i - 2];
    }
  }

 private:
  static constexpr uint32_t kMaxDistance = UINT32_MAX;
  static constexpr uint32_t kFiller = UINT32_MAX;  // a site with no label

  std::vector<uint32_t> words_;  // distance, offset; distance, offset; ...
  uint64_t position_ = 0;
};

}  // namespace kivro
