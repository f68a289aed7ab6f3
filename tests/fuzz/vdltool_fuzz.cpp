// vdltool's image reader on arbitrary bytes: it must end normally, and what
// it returns must hold together: entries in image order under their
// directories, nesting within the limit, problems inside the image and in
// order. When it reports no fatal problem, everything extraction relies on
// holds: each name is one plain path component, unique in its directory, and
// each file's data lie inside the image. Inputs longer than 4096 bytes are
// also searched as cartridges.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

#include "console.h"
#include "image.h"

namespace {

using namespace kivro::vdltool;

void check(bool ok) {
  if (!ok) std::abort();
}

bool plain_component(std::string_view name) {
  return !name.empty() && name.size() <= kNameField && name.find_first_of(std::string_view("/\\\0", 3)) ==
                                                            std::string_view::npos &&
         name != "." && name != "..";
}

void check_contents(std::span<const uint8_t> image, const Contents& contents) {
  const auto& entries = contents.entries;
  std::set<uint32_t> records;
  std::set<std::pair<uint32_t, std::string_view>> names;
  for (uint32_t i = 0; i < entries.size(); ++i) {
    const Entry& e = entries[i];
    check(e.record % kRecordSize == 0 && e.record + kRecordSize <= image.size());
    check(records.insert(e.record).second);
    if (e.parent == kNone) {
      check(e.depth == 1);
    } else {
      check(e.parent < i && entries[e.parent].directory && e.depth == entries[e.parent].depth + 1);
    }
    check(e.depth <= kMaxDepth);
    check(e.directory == (image[e.record + kFlagsAt] == kDirectoryFlags));
    std::string path = printable(entry_path(image, contents, i));
    check(!path.empty());
    if (contents.fatal) continue;
    std::string_view name = record_name(image, e.record);
    check(plain_component(name));
    check(names.insert({e.parent, name}).second);
    if (!e.directory) check(uint64_t{e.offset} + e.size <= image.size());
  }
  bool fatal = false;
  uint32_t last = 0;
  for (const Problem& p : contents.problems) {
    check(p.at <= image.size() && p.at >= last);
    last = p.at;
    fatal = fatal || problem_info(p.kind).fatal;
    check(p.directory == kNone || p.directory < entries.size());
    check(!printable(record_path(image, contents, p.directory, p.record)).empty());
  }
  check(fatal == contents.fatal);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::span<const uint8_t> bytes(data, size);
  check_contents(bytes, read_image(bytes));
  if (size > kCartridgeAlignment) {
    std::optional<FoundImage> found = find_image(bytes);
    if (found) {
      check(found->base % kCartridgeAlignment == 0 && is_label(bytes.subspan(found->base)));
      check_contents(bytes.subspan(found->base), found->contents);
    }
  }
  return 0;
}
