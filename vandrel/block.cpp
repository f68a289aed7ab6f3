#include "block.h"

#include <algorithm>
#include <cstring>

namespace kivro::vandrel {

bool name_less(std::string_view a, std::string_view b) {
  int order = std::memcmp(a.data(), b.data(), std::min(a.size(), b.size()));
  return order != 0 ? order < 0 : a.size() < b.size();
}

bool order_entries(std::vector<Entry>& entries, std::string_view dir_path, Failure& failure) {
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

bool append_block(ImageBuffer& image, std::vector<Entry>& entries, std::optional<uint32_t> parent_block,
                  std::string_view dir_path, Failure& failure) {
  if (!order_entries(entries, dir_path, failure)) return false;
  if (!image.has_room((kHeaderRecords + entries.size() + 1) * kRecordSize)) {
    failure = {&msg::kImageTooLarge, {}};
    return false;
  }
  auto block = static_cast<uint32_t>(image.position());
  if (parent_block) {
    image.append_record(make_record(".", kFlagDirectory, block));
    image.append_record(make_record("..", kFlagDirectory, *parent_block));
  } else {
    image.append_record(make_record(kLabelName, kFlagLabel));
    image.append_record(make_record(".", kFlagDirectory, block));
  }
  for (const Entry& e : entries) image.append_record(make_record(e.name, e.is_directory ? kFlagDirectory : kFlagFile));
  image.append_record(Record{});
  return true;
}

}  // namespace kivro::vandrel
