/*
 * Turns the names in one directory into the records of its block. The entries are filtered,
 * checked and sorted in place, so that afterwards the caller's vector matches the records one to
 * one behind the header records. The checks run before the old records are cleared, so a refused
 * name leaves them untouched.
 */
#include "block.h"

#include <algorithm>
#include <cstring>

namespace kivro::vandrel {

bool name_less(std::string_view a, std::string_view b) {
  // Only the shared length is compared: "ab" against "abc" gives 0, and the sizes decide.
  int order = std::memcmp(a.data(), b.data(), std::min(a.size(), b.size()));
  return order != 0 ? order < 0 : a.size() < b.size();
}

bool order_entries(std::vector<Entry>& entries, std::string_view dir_path, Failure& failure) {
  // Empty names stay in, for the loop below to refuse; an overlong name beginning with "." is
  // dropped, not an error.
  std::erase_if(entries, [](const Entry& e) { return !e.name.empty() && e.name[0] == '.'; });
  for (const Entry& e : entries) {
    bool invalid = e.name.empty() || e.name.find('\0') != std::string::npos;
    if (invalid || e.name.size() > kNameFieldSize) {
      failure = {invalid ? &msg::kInvalidName : &msg::kNameTooLong, std::string(dir_path) + e.name};
      return false;
    }
  }
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    if (a.is_directory != b.is_directory) return a.is_directory;
    return name_less(a.name, b.name);
  });
  return true;
}

bool build_block(std::vector<Entry>& entries, uint32_t block, std::optional<uint32_t> parent_block,
                 std::string_view dir_path, std::vector<Record>& records, Failure& failure) {
  if (!order_entries(entries, dir_path, failure)) return false;
  records.clear();
  if (parent_block) {
    records.push_back(make_record(".", kFlagDirectory, block));
    records.push_back(make_record("..", kFlagDirectory, *parent_block));
  } else {
    records.push_back(make_record(kLabelName, kFlagLabel));
    records.push_back(make_record(".", kFlagDirectory, block));
  }
  for (const Entry& e : entries) records.push_back(make_record(e.name, e.is_directory ? kFlagDirectory : kFlagFile));
  // The terminator is a record of 32 zero bytes.
  records.push_back(Record{});
  return true;
}

}  // namespace kivro::vandrel
