/*
 * Walks the entries in image order with a stack of open directories, so each is made or entered by
 * its bare name inside its parent; the first failure fills the message and path and ends the run.
 */
#include "extract.h"

#include <vector>

#include "console.h"
#include "system.h"

namespace kivro::vdltool {

bool extract_tree(std::span<const uint8_t> image, const Contents& contents, const std::string& dir, bool replace,
                  ExtractFailure& failure) {
  auto fail = [&](const msg::Message& message, std::string subject) {
    failure = {&message, std::move(subject)};
    return false;
  };
  // open[d] is the directory that holds the entries of depth d + 1.
  std::vector<sys::Directory> open(1);
  if (!sys::Directory::open_or_create(dir, open[0])) return fail(msg::kCannotCreateDirectory, dir);
  for (uint32_t i = 0; i < contents.entries.size(); ++i) {
    // A directory precedes its contents, so popping to the entry's depth leaves its parent on top:
    // depth 1 leaves just open[0].
    const Entry& e = contents.entries[i];
    while (open.size() > e.depth) open.pop_back();
    std::string name(record_name(image, e.record));
    auto path = [&] { return dir + "/" + printable(entry_path(image, contents, i)); };
    if (e.directory) {
      sys::Directory sub;
      if (!open.back().subdirectory(name, sub)) return fail(msg::kCannotCreateDirectory, path());
      open.push_back(std::move(sub));
      continue;
    }
    // The range lies inside the image because data_outside is fatal and the caller passes no fatal
    // contents.
    switch (open.back().write_file(name, image.subspan(e.offset, e.size), replace)) {
      case sys::WriteStatus::ok:
        break;
      case sys::WriteStatus::exists:
        return fail(msg::kFileExists, path());
      case sys::WriteStatus::cannot_create:
        return fail(msg::kCannotCreateFile, path());
      case sys::WriteStatus::cannot_write:
        return fail(msg::kCannotWrite, path());
    }
  }
  return true;
}

}  // namespace kivro::vdltool
