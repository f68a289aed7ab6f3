#include "extract.h"

#include <algorithm>
#include <vector>

#include "console.h"
#include "platform/output_tree.h"
#include "platform/platform.h"

namespace kivro::vdltool {

bool extract_tree(std::span<const uint8_t> image, const Contents& contents, const std::string& dir, bool replace,
                  ExtractFailure& failure) {
  auto fail = [&](const msg::Message& message, std::string subject) {
    failure = {&message, std::move(subject)};
    return false;
  };
  // The path of entry i on disk, as messages name it.
  auto path = [&](uint32_t i) {
    std::string inside = printable(entry_path(image, contents, i));
    std::replace(inside.begin(), inside.end(), '/', platform::kPathSeparator);
    return dir + platform::kPathSeparator + inside;
  };
  // Names this system would not keep as they are stop the run before anything is written.
  for (uint32_t i = 0; i < contents.entries.size(); ++i)
    if (!platform::is_plain_entry_name(record_name(image, contents.entries[i].record)))
      return fail(msg::kUnusableName, path(i));

  // open[d] is the directory that holds the entries of depth d + 1.
  std::vector<platform::OutputDirectory> open(1);
  if (!platform::OutputDirectory::open_or_create(dir, open[0])) return fail(msg::kCannotCreateDirectory, dir);
  for (uint32_t i = 0; i < contents.entries.size(); ++i) {
    const Entry& e = contents.entries[i];
    while (open.size() > e.depth) open.pop_back();
    std::string name(record_name(image, e.record));
    if (e.directory) {
      platform::OutputDirectory sub;
      if (!open.back().subdirectory(name, sub)) return fail(msg::kCannotCreateDirectory, path(i));
      open.push_back(std::move(sub));
      continue;
    }
    switch (open.back().write_file(name, image.subspan(e.offset, e.size), replace)) {
      case platform::OutputDirectory::Write::ok:
        break;
      case platform::OutputDirectory::Write::exists:
        return fail(msg::kFileExists, path(i));
      case platform::OutputDirectory::Write::cannot_create:
        return fail(msg::kCannotCreateFile, path(i));
      case platform::OutputDirectory::Write::cannot_write:
        return fail(msg::kCannotWrite, path(i));
    }
  }
  return true;
}

}  // namespace kivro::vdltool
