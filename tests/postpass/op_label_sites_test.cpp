// The op label site list: short and long steps, read from either end, and
// the last site moved back in front of a pool island. The named op label
// bits, small and large.
#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "text/named_labels.h"
#include "text/op_label_sites.h"

namespace kivro {
namespace {

using Sites = std::vector<std::pair<uint64_t, uint32_t>>;

Sites forwards(const OpLabelSites& sites) {
  Sites out;
  sites.for_each([&](uint64_t position, uint32_t offset) { out.emplace_back(position, offset); });
  return out;
}

Sites backwards(const OpLabelSites& sites) {
  Sites out;
  sites.for_each_backwards([&](uint64_t position, uint32_t offset) { out.insert(out.begin(), {position, offset}); });
  return out;
}

TEST(OpLabelSites, ShortAndLongStepsReadTheSameBothWays) {
  // Steps at and around the limits of the one-word form: 2^20 - 2 text bytes
  // and 4094 offset bytes still fit; beyond 4 GiB of text too.
  const Sites added = {{10, 16},           {10, 20},          {1048586 - 2 + 10, 24}, {2 * 1048586, 25},
                       {2 * 1048586, 4119}, {2 * 1048586 + 1, 8215}, {(uint64_t{5} << 32) + 7, 8216},
                       {(uint64_t{5} << 32) + 9, UINT32_MAX}};
  OpLabelSites sites;
  for (auto [position, offset] : added) sites.add(position, offset);
  EXPECT_EQ(sites.size(), added.size());
  EXPECT_EQ(forwards(sites), added);
  EXPECT_EQ(backwards(sites), added);
  EXPECT_EQ(sites.end_position(), added.back().first);
  EXPECT_EQ(sites.last_offset(), added.back().second);
}

TEST(OpLabelSites, TheLastSiteMovesBack) {
  for (uint32_t step : {4u, 5000u}) {  // a one-word site and a long one
    OpLabelSites sites;
    sites.add(100, 16);
    sites.add(180, 16 + step);
    sites.move_last_to(120);
    EXPECT_EQ(forwards(sites), (Sites{{100, 16}, {120, 16 + step}})) << step;
    EXPECT_EQ(backwards(sites), (Sites{{100, 16}, {120, 16 + step}})) << step;
    sites.add(130, 20 + step);
    EXPECT_EQ(forwards(sites), (Sites{{100, 16}, {120, 16 + step}, {130, 20 + step}})) << step;
  }
}

// The bits start clear however large the image (a large one's come from
// the system's pages), and each name sets its own bit only.
TEST(NamedLabels, StartClearAndKeepEachNameApart) {
  for (size_t offsets : {size_t{0}, size_t{1}, size_t{100}, size_t{1} << 20, (size_t{1} << 25) + 3}) {
    NamedLabels labels(offsets);
    const size_t probes[] = {0, 1, 63, 64, offsets / 2, offsets - 1, offsets, offsets + 64};
    for (size_t p : probes) EXPECT_FALSE(labels.named(p)) << offsets << " " << p;
    for (size_t p : probes) labels.name(p);
    // (The last word's bits beyond the image hold what they are given.)
    for (size_t p : probes) {
      if (p < offsets || p >= (offsets + 63) / 64 * 64) {
        EXPECT_EQ(labels.named(p), p < offsets) << offsets << " " << p;
      }
    }
    if (offsets > 200) {
      EXPECT_FALSE(labels.named(offsets / 2 + 1));
    }
  }
}

}  // namespace
}  // namespace kivro
