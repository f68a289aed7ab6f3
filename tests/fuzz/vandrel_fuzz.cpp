// vandrel's block building on arbitrary name lists. The input is cut at "/"
// (which no directory entry name holds) into entries; the first byte of each
// marks a directory (odd) or a file (even), the rest is its name, any bytes
// at all. Checks the records against the rules directly: dot names dropped,
// names that the 15-byte field can't hold refused with the right message,
// subdirectories before files, each group in unsigned byte order, every
// record byte where it belongs.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "block.h"

namespace {

using namespace kivro::vandrel;

void check(bool ok) {
  if (!ok) std::abort();
}

// Byte order as unsigned values, a prefix first: the order of std::string.
bool in_order(const std::string& a, const std::string& b) { return a.compare(b) <= 0; }

bool fits(const std::string& name) {
  return !name.empty() && name.size() <= kNameFieldSize && name.find('\0') == std::string::npos;
}

uint32_t field(const Record& r, size_t at) {
  return r[at] | r[at + 1] << 8 | r[at + 2] << 16 | static_cast<uint32_t>(r[at + 3]) << 24;
}

void check_record(const Record& r, const std::string& name, uint8_t flags, uint32_t offset) {
  check(std::equal(name.begin(), name.end(), r.begin(), [](char c, uint8_t b) { return static_cast<uint8_t>(c) == b; }));
  check(std::all_of(r.begin() + name.size(), r.begin() + kFlagsField, [](uint8_t b) { return b == 0; }));
  check(r[kFlagsField] == flags && field(r, kOffsetField) == offset && field(r, kSizeField) == 0);
  check(std::all_of(r.begin() + kSizeField + 4, r.end(), [](uint8_t b) { return b == 0; }));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5) return 0;
  // Four bytes of block offset; the root when the top bit of the first is clear.
  uint32_t block = field(Record{data[0], data[1], data[2], data[3]}, 0);
  std::optional<uint32_t> parent;
  if (data[0] & 0x80) parent = block ^ 0x5a5a5a5a;
  std::vector<Entry> entries;
  std::string input(reinterpret_cast<const char*>(data) + 4, size - 4);
  for (size_t start = 0; start <= input.size();) {
    size_t end = std::min(input.find('/', start), input.size());
    if (end > start) entries.push_back({input.substr(start + 1, end - start - 1), (input[start] & 1) != 0});
    start = end + 1;
  }

  std::vector<Entry> kept;
  for (const Entry& e : entries)
    if (e.name.empty() || e.name[0] != '.') kept.push_back(e);
  auto refused = std::find_if(kept.begin(), kept.end(), [](const Entry& e) { return !fits(e.name); });

  std::vector<Entry> ordered = entries;
  std::vector<Record> records;
  Failure failure;
  bool built = build_block(ordered, block, parent, "Rom/d/", records, failure);
  if (refused != kept.end()) {
    // Which name is reported is not fixed when several can't be held.
    check(!built && failure.subject.starts_with("Rom/d/"));
    std::string name = failure.subject.substr(6);
    check(!fits(name) && (name.empty() || name[0] != '.'));
    bool invalid = name.empty() || name.find('\0') != std::string::npos;
    check(failure.message == (invalid ? &msg::kInvalidName : &msg::kNameTooLong));
    return 0;
  }
  check(built && ordered.size() == kept.size() && records.size() == kept.size() + kHeaderRecords + 1);
  for (size_t i = 0; i < ordered.size(); ++i) {
    const Entry& e = ordered[i];
    check(fits(e.name) && e.name[0] != '.');
    if (i > 0) {
      const Entry& before = ordered[i - 1];
      check(before.is_directory >= e.is_directory);
      if (before.is_directory == e.is_directory) {
        check(in_order(before.name, e.name));
        check(name_less(before.name, e.name) == (before.name < e.name));
        check(!name_less(e.name, before.name));
      }
    }
    check_record(records[kHeaderRecords + i], e.name, e.is_directory ? kFlagDirectory : kFlagFile, 0);
  }
  // Nothing lost or made up: the same entries as a multiset.
  auto key = [](const Entry& a, const Entry& b) {
    return std::pair(a.is_directory, a.name) < std::pair(b.is_directory, b.name);
  };
  std::sort(kept.begin(), kept.end(), key);
  std::vector<Entry> sorted = ordered;
  std::sort(sorted.begin(), sorted.end(), key);
  check(std::equal(kept.begin(), kept.end(), sorted.begin(), sorted.end(), [](const Entry& a, const Entry& b) {
    return a.name == b.name && a.is_directory == b.is_directory;
  }));
  if (parent) {
    check_record(records[0], ".", kFlagDirectory, block);
    check_record(records[1], "..", kFlagDirectory, *parent);
  } else {
    check_record(records[0], std::string(kLabelName), kFlagLabel, 0);
    check_record(records[1], ".", kFlagDirectory, block);
  }
  check(records.back() == Record{});
  return 0;
}
