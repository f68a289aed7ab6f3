// A translation written without its op labels gets the ones that label
// pruning would keep, and the post-pass goes on from there; the pruning's
// own search of the text is not needed.
#include <cstring>

#include "line_text.h"
#include "passes.h"
#include "postpass/postpass.h"

namespace kivro {
namespace {

// What label pruning keeps, and the bytes that the kept labels add.
struct Kept {
  size_t growth = 0;
  // Whether leaving out the other labels is what pruning does to them: it is
  // unless a removed label is followed by an empty line (which pruning
  // removes with it) or by more on its own line.
  bool exact = true;
};

// Writes the labels for which `keep(offset)` holds into `text` at their
// sites, moving the text behind them up (`growth` bytes in all): one pass
// from the end.
template <typename Keep>
void insert_labels(std::string& text, const OpLabelSites& sites, size_t growth, Keep&& keep) {
  if (growth == 0) return;
  size_t end = text.size();
  text.resize(end + growth);
  char* bytes = text.data();
  char buffer[24];
  // The pieces move from the last to the first, each read upwards: the
  // hardware prefetchers miss that order, so the bytes below the piece are
  // asked for ahead of time, and so are the places they go to.
  constexpr size_t kLine = 64, kAhead = 4096;
  size_t fetched = end & ~(kLine - 1);
  sites.for_each_backwards([&](uint64_t position, uint32_t offset) {
    if (!keep(offset)) return;
    size_t at = static_cast<size_t>(position);
    for (size_t low = at > kAhead ? at - kAhead : 0; fetched > low;) {
      fetched -= kLine;
      __builtin_prefetch(bytes + fetched, 0);
      __builtin_prefetch(bytes + fetched + growth, 1);
    }
    memmove(bytes + at + growth, bytes + at, end - at);
    std::string_view label = op_label_line(buffer, offset);
    growth -= label.size();
    memcpy(bytes + at + growth, label.data(), label.size());
    end = at;
  });
}

// A label at `at` followed by a line end and a line: leaving it out is
// pruning it.
bool followed_by_line(const std::string& text, size_t at) { return omission_is_pruning(text, at, true); }

template <typename Keep>
Kept kept_labels(const std::string& text, const OpLabelSites& sites, Keep&& keep) {
  Kept kept;
  if (sites.empty()) return kept;
  if (!sites.unusual()) {
    // Every site but the last is followed by a line end and a line: only
    // the growth is counted.
    sites.for_each([&](uint64_t, uint32_t offset) {
      if (keep(offset)) kept.growth += op_label_line_size(offset);
    });
    kept.exact = keep(sites.last_offset()) || followed_by_line(text, static_cast<size_t>(sites.end_position()));
    return kept;
  }
  uint64_t last = UINT64_MAX;
  bool last_removed = false;
  // The last label of a group at one place decides what follows it.
  auto check_group = [&] {
    if (last != UINT64_MAX && last_removed && !followed_by_line(text, static_cast<size_t>(last))) kept.exact = false;
  };
  sites.for_each([&](uint64_t position, uint32_t offset) {
    if (position != last) check_group();
    last = position;
    last_removed = !keep(offset);
    if (!last_removed) kept.growth += op_label_line_size(offset);
  });
  check_group();
  return kept;
}

}  // namespace

void optimise_translation(std::string& text, const OpLabelSites& sites, const NamedLabels& named) {
  auto named_or_unprunable = [&](uint32_t offset) { return named.kept(offset); };
  Kept kept = kept_labels(text, sites, named_or_unprunable);
  if (kept.exact) {
    insert_labels(text, sites, kept.growth, named_or_unprunable);
    postpass::optimise_pruned(text);
    return;
  }
  // Rare: every label goes in, and pruning removes them from the text.
  auto all = [](uint32_t) { return true; };
  insert_labels(text, sites, kept_labels(text, sites, all).growth, all);
  optimise(text, &named);
}

}  // namespace kivro
