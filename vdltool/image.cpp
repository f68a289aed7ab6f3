#include "image.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <tuple>
#include <utility>

namespace kivro::vdltool {

namespace {

using Record = std::array<uint8_t, kRecordSize>;

uint32_t read32(const uint8_t* p) {
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

bool all_zero(const uint8_t* p, size_t count) {
  return std::all_of(p, p + count, [](uint8_t b) { return b == 0; });
}

// A header record as vandrel writes it: all zero but the name, flags and offset.
Record header_record(std::string_view name, uint8_t flags, uint32_t offset) {
  Record r{};
  std::memcpy(r.data(), name.data(), name.size());
  r[kFlagsAt] = flags;
  for (uint32_t i = 0; i < 4; ++i) r[kOffsetAt + i] = static_cast<uint8_t>(offset >> (8 * i));
  return r;
}

constexpr ProblemInfo kProblems[] = {
    // kind order of ProblemKind
    {&msg::kLabelRecord, false, false},      {&msg::kDotRecord, false, true},
    {&msg::kDotDotRecord, false, true},      {&msg::kNoTerminator, true, false},
    {&msg::kTerminatorNotZero, false, false}, {&msg::kBlockOverlap, true, true},
    {&msg::kBlockReachedTwice, true, true},  {&msg::kTooDeep, true, false},
    {&msg::kBadFlags, true, true},           {&msg::kInvalidName, true, false},
    {&msg::kDotName, false, false},          {&msg::kDuplicateName, true, false},
    {&msg::kNotSorted, false, false},        {&msg::kDirectoryAfterFile, false, false},
    {&msg::kNonZeroField, false, false},     {&msg::kOffsetOutside, true, true},
    {&msg::kMisaligned, true, true},         {&msg::kMisaligned, false, true},
    {&msg::kDataOutside, true, false},       {&msg::kDataOverlap, false, true},
    {&msg::kPaddingNotZero, false, false},   {&msg::kPaddingMissing, false, false},
};
static_assert(std::size(kProblems) == static_cast<size_t>(ProblemKind::padding_missing) + 1);

class Walker {
 public:
  explicit Walker(std::span<const uint8_t> image)
      : image_(image), size_(image.size()), owner_(image.size() / kRecordSize, 0) {}

  Contents run() {
    // Each frame is a directory whose entries are being taken in order.
    struct Frame {
      std::vector<uint32_t> children;  // image offsets of its entry records
      size_t next = 0;
      uint32_t entry = kNone;
      uint32_t depth = 0;
      uint32_t block = 0;
    };
    std::vector<Frame> stack(1);
    read_block(0, 0, kNone, stack[0].children);
    while (!stack.empty()) {
      Frame& frame = stack.back();
      if (frame.next == frame.children.size()) {
        stack.pop_back();
        continue;
      }
      const uint8_t* r = image_.data() + frame.children[frame.next++];
      Entry e{static_cast<uint32_t>(r - image_.data()), read32(r + kOffsetAt), read32(r + kSizeAt), frame.entry,
              frame.depth + 1, r[kFlagsAt] == kDirectoryFlags};
      auto index = static_cast<uint32_t>(out_.entries.size());
      out_.entries.push_back(e);
      if (!e.directory) {
        check_data(e, index);
      } else if (can_descend(e)) {
        Frame child{{}, 0, index, e.depth, e.offset};
        read_block(e.offset, frame.block, index, child.children);
        stack.push_back(std::move(child));  // `frame` is not used past this point
      }
    }
    check_overlaps();
    std::stable_sort(out_.problems.begin(), out_.problems.end(),
                     [](const Problem& a, const Problem& b) { return a.at < b.at; });
    return std::move(out_);
  }

 private:
  // A run of bytes in use: a directory block, or a file's data with its fill.
  struct Extent {
    uint32_t start;
    uint32_t end;
    uint32_t entry;  // the file's entry index; kNone for a block
  };

  void add(ProblemKind kind, uint64_t at, uint32_t value, uint32_t directory, uint32_t record = kNone) {
    out_.problems.push_back({kind, static_cast<uint32_t>(at), value, directory, record});
    if (problem_info(kind).fatal) out_.fatal = true;
  }

  // Reads the block at `block` (a multiple of 32 inside the image, not read
  // before) of the directory entry `directory`, whose parent's block is
  // `parent_block`; collects its entry records in `children`. Each unit read
  // is marked as the block's, so no unit is read twice.
  void read_block(uint32_t block, uint32_t parent_block, uint32_t directory, std::vector<uint32_t>& children) {
    bool root = directory == kNone;
    std::vector<std::pair<std::string_view, uint32_t>> names;  // with their records
    std::string_view last_directory, last_file;
    bool any_directory = false, any_file = false;
    uint64_t at = block;
    for (uint32_t i = 0;; at += kRecordSize, ++i) {
      if (at + kRecordSize > size_) {
        add(ProblemKind::no_terminator, block, 0, directory);
        break;
      }
      uint32_t& owner = owner_[at / kRecordSize];
      if (owner != 0) {
        add(ProblemKind::block_overlap, at, owner - 1, directory);
        break;
      }
      owner = block + 1;
      const uint8_t* r = image_.data() + at;
      if (i < 2) {
        check_header(r, at, i, root, block, parent_block, directory);
        if (r[0] == 0) {  // read as the terminator, as a reader on the cartridge does
          at += kRecordSize;
          break;
        }
        continue;
      }
      if (r[0] == 0) {
        if (!all_zero(r, kRecordSize)) add(ProblemKind::terminator_not_zero, at, 0, directory);
        at += kRecordSize;
        break;
      }
      auto record = static_cast<uint32_t>(at);
      uint8_t flags = r[kFlagsAt];
      if (flags != kFileFlags && flags != kDirectoryFlags) {
        add(ProblemKind::bad_flags, at, flags, directory, record);
        continue;
      }
      bool is_directory = flags == kDirectoryFlags;
      std::string_view name = record_name(image_, record);
      if (name.find('\0') != std::string_view::npos || name.find_first_of("/\\") != std::string_view::npos ||
          name == "." || name == "..")
        add(ProblemKind::invalid_name, at, 0, directory, record);
      else if (name[0] == '.')
        add(ProblemKind::dot_name, at, 0, directory, record);
      names.emplace_back(name, record);
      if (is_directory && any_file) {
        add(ProblemKind::directory_after_file, at, 0, directory, record);
      } else {
        std::string_view& last = is_directory ? last_directory : last_file;
        bool& any = is_directory ? any_directory : any_file;
        if (any && name_less(name, last)) add(ProblemKind::not_sorted, at, 0, directory, record);
        last = name;
        any = true;
      }
      if (!all_zero(r + kReservedAt, kRecordSize - kReservedAt) || (is_directory && read32(r + kSizeAt) != 0))
        add(ProblemKind::non_zero_field, at, 0, directory, record);
      children.push_back(record);
    }
    extents_.push_back({block, static_cast<uint32_t>(at), kNone});
    // A name that an earlier record of the block has too.
    std::sort(names.begin(), names.end());
    for (size_t i = 1; i < names.size(); ++i)
      if (names[i].first == names[i - 1].first)
        add(ProblemKind::duplicate_name, names[i].second, 0, directory, names[i].second);
  }

  // Header record `i` (0 or 1) of a block against what it must be.
  void check_header(const uint8_t* r, uint64_t at, uint32_t i, bool root, uint32_t block, uint32_t parent_block,
                    uint32_t directory) {
    Record expected;
    ProblemKind kind;
    uint32_t value = block;
    if (i == 0 && root) {
      expected = header_record(kLabel, kLabelFlags, 0);
      kind = ProblemKind::label_record;
    } else if (i == (root ? 1u : 0u)) {
      expected = header_record(".", kDirectoryFlags, block);
      kind = ProblemKind::dot_record;
    } else {
      expected = header_record("..", kDirectoryFlags, parent_block);
      kind = ProblemKind::dot_dot_record;
      value = parent_block;
    }
    if (std::memcmp(r, expected.data(), kRecordSize) != 0) add(kind, at, value, directory);
  }

  // Whether the block a directory record names can be read.
  bool can_descend(const Entry& e) {
    ProblemKind kind;
    uint32_t value = e.offset;
    if (e.offset >= size_ || size_ - e.offset < kRecordSize) {
      kind = ProblemKind::offset_outside;
    } else if (e.offset % kRecordSize != 0) {
      kind = ProblemKind::misaligned_block;
    } else if (uint32_t owner = owner_[e.offset / kRecordSize]; owner == e.offset + 1) {
      kind = ProblemKind::block_reached_twice;
    } else if (owner != 0) {
      kind = ProblemKind::block_overlap;
      value = owner - 1;
    } else if (e.depth >= kMaxDepth) {
      kind = ProblemKind::too_deep;
    } else {
      return true;
    }
    add(kind, e.record, value, e.parent, e.record);
    return false;
  }

  // A file's data inside the image, followed by zero bytes up to a multiple of 32.
  void check_data(const Entry& e, uint32_t index) {
    uint64_t end = uint64_t{e.offset} + e.size;
    if (end > size_) {
      add(ProblemKind::data_outside, e.record, 0, e.parent, e.record);
      return;
    }
    if (e.offset % kRecordSize != 0) add(ProblemKind::misaligned_data, e.record, e.offset, e.parent, e.record);
    uint64_t fill_end = (end + kRecordSize - 1) / kRecordSize * kRecordSize;
    uint64_t present = std::min<uint64_t>(fill_end, size_);
    if (!all_zero(image_.data() + end, present - end)) add(ProblemKind::padding_not_zero, end, 0, e.parent, e.record);
    if (fill_end > size_) add(ProblemKind::padding_missing, end, 0, e.parent, e.record);
    if (e.size > 0) extents_.push_back({e.offset, static_cast<uint32_t>(present), index});
  }

  // File data that share bytes with other data or with a block. Blocks can't
  // share units with each other (read_block saw to that). One sorted sweep:
  // an extent overlaps an earlier one exactly when it starts before the
  // furthest end so far.
  void check_overlaps() {
    std::sort(extents_.begin(), extents_.end(), [](const Extent& a, const Extent& b) {
      return std::tie(a.start, a.end, a.entry) < std::tie(b.start, b.end, b.entry);
    });
    std::vector<bool> reported(out_.entries.size(), false);
    auto report = [&](const Extent& data, uint32_t other) {
      if (reported[data.entry]) return;
      reported[data.entry] = true;
      const Entry& e = out_.entries[data.entry];
      add(ProblemKind::data_overlap, e.record, other, e.parent, e.record);
    };
    const Extent* furthest = nullptr;
    for (const Extent& x : extents_) {
      if (furthest && x.start < furthest->end) {
        if (x.entry != kNone)
          report(x, furthest->start);
        else if (furthest->entry != kNone)
          report(*furthest, x.start);
      }
      if (!furthest || x.end > furthest->end) furthest = &x;
    }
  }

  std::span<const uint8_t> image_;
  uint64_t size_;
  std::vector<uint32_t> owner_;  // per 32-byte unit: 1 + start of the block that read it, 0 when none did
  std::vector<Extent> extents_;
  Contents out_;
};

}  // namespace

const ProblemInfo& problem_info(ProblemKind kind) { return kProblems[static_cast<size_t>(kind)]; }

bool name_less(std::string_view a, std::string_view b) {
  int order = std::memcmp(a.data(), b.data(), std::min(a.size(), b.size()));
  return order != 0 ? order < 0 : a.size() < b.size();
}

std::string_view record_name(std::span<const uint8_t> image, uint32_t record) {
  const char* name = reinterpret_cast<const char*>(image.data() + record);
  size_t end = kNameField;
  while (end > 0 && name[end - 1] == '\0') --end;
  return {name, end};
}

Contents read_image(std::span<const uint8_t> image) { return Walker(image).run(); }

bool is_label(std::span<const uint8_t> bytes) {
  if (bytes.size() < kRecordSize) return false;
  Record name{};
  std::memcpy(name.data(), kLabel.data(), kLabel.size());
  return std::memcmp(bytes.data(), name.data(), kNameField) == 0 && bytes[kFlagsAt] == kLabelFlags;
}

namespace {

// Of the label records that `next` yields (file offsets, in order; none when
// there are no more), at most kMaxCandidates are read: the first whose tree
// reads without a fatal problem, or else the first.
template <class Next>
std::optional<FoundImage> first_readable(std::span<const uint8_t> file, Next next) {
  std::optional<FoundImage> first;
  for (size_t tried = 0; tried < kMaxCandidates; ++tried) {
    std::optional<size_t> base = next();
    if (!base) break;
    FoundImage found{static_cast<uint32_t>(*base), read_image(file.subspan(*base))};
    if (!found.contents.fatal) return found;
    if (!first) first = std::move(found);
  }
  return first;
}

}  // namespace

std::optional<FoundImage> find_image(std::span<const uint8_t> file) {
  if (is_label(file)) return FoundImage{0, read_image(file)};
  size_t boundary = 0;
  std::optional<FoundImage> found = first_readable(file, [&]() -> std::optional<size_t> {
    for (boundary += kCartridgeAlignment; boundary < file.size(); boundary += kCartridgeAlignment)
      if (is_label(file.subspan(boundary))) return boundary;
    return std::nullopt;
  });
  if (found) return found;
  // A label record off the boundaries: the name field and flags searched for.
  std::array<uint8_t, kNameField + 1> label{};
  std::memcpy(label.data(), kLabel.data(), kLabel.size());
  label[kFlagsAt] = kLabelFlags;
  const std::boyer_moore_horspool_searcher searcher(label.begin(), label.end());
  if (file.size() < kRecordSize) return std::nullopt;
  auto from = file.begin() + 1;
  return first_readable(file, [&]() -> std::optional<size_t> {
    while (from < file.end()) {
      auto at = std::search(from, file.end(), searcher);
      if (at == file.end()) break;
      from = at + 1;
      if (is_label(file.subspan(at - file.begin()))) return at - file.begin();
    }
    from = file.end();
    return std::nullopt;
  });
}

std::string entry_path(std::span<const uint8_t> image, const Contents& contents, uint32_t index) {
  if (index == kNone) return "/";
  return record_path(image, contents, contents.entries[index].parent, contents.entries[index].record);
}

std::string record_path(std::span<const uint8_t> image, const Contents& contents, uint32_t directory,
                        uint32_t record) {
  if (record == kNone) return entry_path(image, contents, directory);
  std::vector<std::string_view> names{record_name(image, record)};
  for (uint32_t d = directory; d != kNone; d = contents.entries[d].parent)
    names.push_back(record_name(image, contents.entries[d].record));
  std::string path;
  for (auto name = names.rbegin(); name != names.rend(); ++name) {
    if (!path.empty()) path += '/';
    path += *name;
  }
  if (image[record + kFlagsAt] == kDirectoryFlags) path += '/';
  return path;
}

}  // namespace kivro::vdltool
