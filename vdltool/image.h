// Reading a disk image: 32-byte directory records and file data, offsets
// counted from the image's first byte. The reader trusts nothing in the
// bytes: every offset is bounds-checked, every 32-byte unit is read as a
// directory record at most once (so a block reached twice, a cycle or
// blocks running into each other stop there), nesting is capped, and the
// walk is an explicit stack, so that its time and memory grow linearly with
// the image whatever its bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "messages.h"

namespace kivro::vdltool {

inline constexpr uint32_t kRecordSize = 32;
inline constexpr uint32_t kNameField = 15;  // a 15-byte name has no zero byte: the flags follow it
inline constexpr uint32_t kFlagsAt = 15;
inline constexpr uint32_t kOffsetAt = 16;
inline constexpr uint32_t kSizeAt = 20;
inline constexpr uint32_t kReservedAt = 24;

inline constexpr uint8_t kFileFlags = 0x00;
inline constexpr uint8_t kDirectoryFlags = 0x80;  // also "." and ".."
inline constexpr uint8_t kLabelFlags = 0x40;
inline constexpr std::string_view kLabel = "Vandrel 1.0";

// In a cartridge the image starts at a multiple of this.
inline constexpr uint32_t kCartridgeAlignment = 4096;
// Directory levels below the root that are read; deeper ones are a problem.
inline constexpr uint32_t kMaxDepth = 256;
// Of the places in a cartridge where a label record stands, this many are tried.
inline constexpr size_t kMaxCandidates = 16;

inline constexpr uint32_t kNone = UINT32_MAX;

enum class ProblemKind : uint8_t {
  label_record,
  dot_record,
  dot_dot_record,
  no_terminator,
  terminator_not_zero,
  block_overlap,
  block_reached_twice,
  too_deep,
  bad_flags,
  invalid_name,
  dot_name,
  duplicate_name,
  not_sorted,
  directory_after_file,
  non_zero_field,
  offset_outside,
  misaligned_block,
  misaligned_data,
  data_outside,
  data_overlap,
  padding_not_zero,
  padding_missing,
};

struct ProblemInfo {
  const msg::Message* message;
  // The tree can't be read whole or safely: list reports it, extract refuses.
  bool fatal;
  // The message takes a value (an offset or flags) between the image offset and the path.
  bool has_value;
};
const ProblemInfo& problem_info(ProblemKind kind);

struct Problem {
  ProblemKind kind;
  uint32_t at;         // image offset of the bytes at fault
  uint32_t value = 0;  // the other offset, the expected offset or the flags
  uint32_t directory = kNone;  // entry index of the directory concerned; kNone for the root
  uint32_t record = kNone;     // image offset of the entry's record when the problem is one entry's
};

// One directory or file of the tree, in image order (a directory's subtree
// right after it, as vandrel lays it out).
struct Entry {
  uint32_t record;  // image offset of its record
  uint32_t offset;  // its block, or its data
  uint32_t size;    // a file's length
  uint32_t parent;  // entry index of its directory; kNone for the root
  uint32_t depth;   // 1 in the root
  bool directory;
};

struct Contents {
  std::vector<Entry> entries;
  std::vector<Problem> problems;  // in order of image offset
  bool fatal = false;             // some problem is fatal
};

// Reads the tree of the image that starts at image[0] (whose label record the
// caller has found) and checks its structure.
Contents read_image(std::span<const uint8_t> image);

// Whether `bytes` begins with a label record (its name and flags).
bool is_label(std::span<const uint8_t> bytes);

// A vdl.pak starts with a label record. Otherwise the file is taken as a
// cartridge: the image is at the first multiple of 4096 where a label record
// stands and the tree reads without a fatal problem, or else at the first one
// where a label record stands. When no boundary holds one, the label records
// off the boundaries are tried the same way (gbalink never puts one there,
// but the cartridge check names the place). Empty when there is no label
// record at all.
struct FoundImage {
  uint32_t base = 0;  // file offset of the image: 0 for a vdl.pak
  Contents contents;
};
std::optional<FoundImage> find_image(std::span<const uint8_t> file);

// The name in a record: the bytes before the first zero, or, when non-zero
// bytes follow a zero inside the field, up to the last of them.
std::string_view record_name(std::span<const uint8_t> image, uint32_t record);

// Path of an entry, or of the record `record` inside the directory entry
// `directory` (kNone: the root): names joined with "/", a directory's with a
// "/" at its end. The root alone is "/".
std::string entry_path(std::span<const uint8_t> image, const Contents& contents, uint32_t index);
std::string record_path(std::span<const uint8_t> image, const Contents& contents, uint32_t directory,
                        uint32_t record);

// Name order: bytes as unsigned values, a prefix before the longer name.
bool name_less(std::string_view a, std::string_view b);

}  // namespace kivro::vdltool
