// vdltool's image reader on arbitrary bytes: it must end normally, and what
// it returns must hold together: entries in image order under their
// directories, nesting within the limit, problems inside the image and in
// order. When it reports no fatal problem, everything extraction relies on
// holds: each name is one plain path component, unique in its directory, and
// each file's data lie inside the image. Inputs that don't begin with a
// label record are also searched and checked as cartridges, their headers as
// random as the rest: the findings come in order of file offset, each where
// its kind belongs, and each message formats with its values.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

#include "cartridge.h"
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

// Where each kind of finding belongs; 0 for those whose place depends on the file.
uint32_t place_of(FindingKind kind) {
  switch (kind) {
    case FindingKind::header_short:
    case FindingKind::entry_not_branch:
    case FindingKind::entry_outside:
      return 0;
    case FindingKind::logo_zero:
    case FindingKind::logo_wrong:
      return kLogoAt;
    case FindingKind::fixed_byte:
      return kFixedAt;
    case FindingKind::complement:
      return kComplementAt;
    case FindingKind::multiboot_guess:
      return kSecondWordAt;
    case FindingKind::too_large:
      return kMaxCartridgeSize;
    default:
      return 0;
  }
}

void check_cartridge_findings(std::span<const uint8_t> file, const std::optional<FoundImage>& found) {
  std::vector<Finding> findings = check_cartridge(file, found ? &*found : nullptr);
  uint32_t last = 0;
  std::set<FindingKind> kinds;
  for (const Finding& f : findings) {
    check(f.at >= last && kinds.insert(f.kind).second);
    last = f.at;
    const FindingInfo& info = finding_info(f.kind);
    if (uint32_t place = place_of(f.kind)) check(f.at == place);
    if (f.kind == FindingKind::fill_not_zero || f.kind == FindingKind::fill_too_long)
      check(found && f.at < found->base && f.values[0] == found->base - f.at);
    char text[512];
    check(std::snprintf(text, sizeof text, info.message->text, f.at, f.values[0], f.values[1], f.values[2]) > 0);
  }
  check(kinds.count(FindingKind::header_short) == (file.size() < kHeaderSize));
  if (file.size() < kHeaderSize) check(kinds.size() == 2);  // and the disk image missing or off a boundary
  check(kinds.count(FindingKind::image_missing) == !found);
  check(kinds.count(FindingKind::image_misaligned) == (found && found->base % kCartridgeAlignment != 0));
  check(!(kinds.count(FindingKind::logo_zero) && kinds.count(FindingKind::logo_wrong)));
  check(!kinds.count(FindingKind::multiboot_guess) || file.size() <= kMultibootGuessSize);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::span<const uint8_t> bytes(data, size);
  check_contents(bytes, read_image(bytes));
  if (!is_label(bytes)) {
    std::optional<FoundImage> found = find_image(bytes);
    if (found) {
      check(found->base > 0 && is_label(bytes.subspan(found->base)));
      check_contents(bytes.subspan(found->base), found->contents);
    }
    check_cartridge_findings(bytes, found);
  }
  return 0;
}
