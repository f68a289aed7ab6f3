// One directory block: header records, a record per subdirectory and per
// file in name order, and the terminator. Works on a list of entries alone,
// apart from any directory listing.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "image.h"

namespace kivro::vandrel {

struct Entry {
  std::string name;
  bool is_directory = false;
};

// Records in front of the entries: label and "." for the root, "." and ".." otherwise.
inline constexpr size_t kHeaderRecords = 2;

// Name order: bytes compared as unsigned values, a prefix before the longer name.
bool name_less(std::string_view a, std::string_view b);

// Drops names beginning with ".", refuses names the 15-byte field can't hold
// exactly (longer, empty or with a zero byte), and sorts subdirectories by
// name, followed by files by name. `dir_path` names the directory in a failure.
bool order_entries(std::vector<Entry>& entries, std::string_view dir_path, Failure& failure);

// Orders `entries` as above and gives the records of the block that starts at
// image offset `block`; `parent_block` is empty for the root. records[i +
// kHeaderRecords] belongs to entries[i], with offset and size 0 until its
// content is placed.
bool build_block(std::vector<Entry>& entries, uint32_t block, std::optional<uint32_t> parent_block,
                 std::string_view dir_path, std::vector<Record>& records, Failure& failure);

}  // namespace kivro::vandrel
