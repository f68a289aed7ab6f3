// The reader and its structure checks on images made by hand: a table of
// broken images with the problems each must give, hostile images of 16 MiB,
// and finding the image in a cartridge.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>

#include "image.h"
#include "image_fixture.h"

namespace kivro::vdltool::test {

namespace {

using K = ProblemKind;

// Leaves out a problem's other fields, such as value, directory and record, so a test that cares
// about those must check them itself.
struct Found {
  K kind;
  uint32_t at;
  bool operator==(const Found&) const = default;
};

// Lets gtest print a failed comparison as kinds and hex offsets. It stands in the namespace of
// Found so that argument-dependent lookup finds it, and it sets the stream back to decimal because
// gtest goes on using it.
std::ostream& operator<<(std::ostream& out, const Found& f) {
  return out << "{kind " << static_cast<int>(f.kind) << " at 0x" << std::hex << f.at << std::dec << "}";
}

// Keeps the reader's order, so comparing the result with an expected list checks the order of the
// problems as well as which ones there are.
std::vector<Found> problems_of(const Contents& contents) {
  std::vector<Found> found;
  for (const Problem& p : contents.problems) found.push_back({p.kind, p.at});
  return found;
}

// Clears the whole 15-byte name field first so that no tail of the old name stays behind a shorter
// one. `name` may have at most 15 bytes: a 16th would land on the record's flags byte.
void put_name(std::string& image, size_t record, std::string_view name) {
  image.replace(record, 15, std::string(15, '\0'));
  image.replace(record, name.size(), name);
}

// Moves only the two 32-byte records. Their offsets count from the image's start, so each still
// leads to its own block or data after the swap.
void swap_records(std::string& image, size_t a, size_t b) {
  std::string ra = image.substr(a, 32);
  image.replace(a, 32, image.substr(b, 32));
  image.replace(b, 32, ra);
}

struct Case {
  const char* what;
  std::function<void(std::string&)> change;  // applied to the worked example
  // In the order the reader gives them; an empty list means a clean image.
  std::vector<Found> expected;
};

// Within a record the name is at +0, the flags byte at +15, the offset at +16 and the size at +20.
// For B.TXT at 0x60 these are 0x60, 0x6f, 0x70 and 0x74. Lists must be complete, so a change that
// breaks a second rule on the way needs that problem listed too.
const std::vector<Case> kCases = {
    {"the worked example is clean", [](std::string&) {}, {}},
    {"a name of 15 bytes has no zero byte and is clean",
     [](std::string& i) { put_name(i, 0x100, "abcdefghijklmno"); }, {}},
    // header records
    {"label with a size", [](std::string& i) { set32(i, 0x14, 1); }, {{K::label_record, 0}}},
    {"root \".\" pointing at itself", [](std::string& i) { set32(i, 0x30, 0x20); }, {{K::dot_record, 0x20}}},
    {"\".\" of a named otherwise", [](std::string& i) { i[0xc0] = 'x'; }, {{K::dot_record, 0xc0}}},
    {"\"..\" of a pointing at a's own block", [](std::string& i) { set32(i, 0xf0, 0xc0); },
     {{K::dot_dot_record, 0xe0}}},
    // terminator
    {"terminator with a byte after its zero first byte", [](std::string& i) { i[0xa1] = 'z'; },
     {{K::terminator_not_zero, 0xa0}}},
    // directory offsets: past the end, misaligned, backwards, into themselves, into another block
    {"directory offset past the end", [](std::string& i) { set32(i, 0x50, 0x1a0); }, {{K::offset_outside, 0x40}}},
    {"directory offset 32 bytes before the end, at the data of B.TXT",
     [](std::string& i) { set32(i, 0x50, 0x1a0 - 32); },
     {{K::data_overlap, 0x60}, {K::dot_record, 0x180}, {K::no_terminator, 0x180}}},
    {"directory offset not a multiple of 32", [](std::string& i) { set32(i, 0x50, 0xc4); },
     {{K::misaligned_block, 0x40}}},
    {"directory pointing back at the root", [](std::string& i) { set32(i, 0x50, 0); },
     {{K::block_reached_twice, 0x40}}},
    {"directory pointing at its own block",
     [](std::string& i) {
       // Turns the record of x.bin into a directory whose block is the one it stands in, 0xc0.
       i[0x10f] = static_cast<char>(0x80);
       set32(i, 0x110, 0xc0);
       // A directory must have size 0; the 40 left from x.bin would add a non_zero_field problem.
       set32(i, 0x114, 0);
     },
     {{K::block_reached_twice, 0x100}}},
    {"directory pointing into the root block", [](std::string& i) { set32(i, 0x50, 0x20); },
     {{K::block_overlap, 0x40}}},
    // entry records
    {"unknown flags", [](std::string& i) { i[0x6f] = 0x40; }, {{K::bad_flags, 0x60}}},
    {"reserved byte set", [](std::string& i) { i[0x7c] = 1; }, {{K::non_zero_field, 0x60}}},
    {"directory with a size", [](std::string& i) { set32(i, 0x54, 1); }, {{K::non_zero_field, 0x40}}},
    {"name with \"/\"", [](std::string& i) { put_name(i, 0x100, "a/b"); }, {{K::invalid_name, 0x100}}},
    {"name with \"\\\"", [](std::string& i) { put_name(i, 0x100, "a\\b"); }, {{K::invalid_name, 0x100}}},
    {"name with a zero byte inside", [](std::string& i) { put_name(i, 0x100, std::string("a\0b", 3)); },
     {{K::invalid_name, 0x100}}},
    {"name \".\"", [](std::string& i) { put_name(i, 0x100, "."); }, {{K::invalid_name, 0x100}}},
    {"name \"..\"", [](std::string& i) { put_name(i, 0x100, ".."); }, {{K::invalid_name, 0x100}}},
    {"name beginning with \".\"", [](std::string& i) { put_name(i, 0x100, ".x"); }, {{K::dot_name, 0x100}}},
    // order
    {"files out of order", [](std::string& i) { swap_records(i, 0x60, 0x80); }, {{K::not_sorted, 0x80}}},
    {"directory after a file", [](std::string& i) { swap_records(i, 0x40, 0x60); },
     {{K::directory_after_file, 0x60}}},
    {"two files of one name", [](std::string& i) { put_name(i, 0x80, "B.TXT"); }, {{K::duplicate_name, 0x80}}},
    {"a file named like a directory", [](std::string& i) { put_name(i, 0x80, "a"); }, {{K::duplicate_name, 0x80}}},
    // file data
    {"data running past the end", [](std::string& i) { set32(i, 0x74, 48); }, {{K::data_outside, 0x60}}},
    {"data offset past the end", [](std::string& i) { set32(i, 0x70, 0x10000); }, {{K::data_outside, 0x60}}},
    {"data offset not a multiple of 32", [](std::string& i) { set32(i, 0x70, 0x181); },
     {{K::misaligned_data, 0x60}}},
    {"fill after the data not zero", [](std::string& i) { i[0x185] = 'x'; }, {{K::padding_not_zero, 0x185}}},
    {"image ending inside the fill",
     [](std::string& i) {
       // Cuts 16 of the 27 fill bytes and leaves "hello" (0x180 to 0x184) whole, so the problem is
       // placed at 0x185, the first byte after the data.
       i.resize(0x190);
       set32(i, 0x90, 0x180);  // a.txt (empty) at the data of B.TXT, inside the image
     },
     {{K::padding_missing, 0x185}}},
    {"two files sharing their data",
     [](std::string& i) {
       // Gives x.bin exactly the range of B.TXT. The problem is expected at B.TXT, whose record
       // has the lower offset but which comes after a/x.bin in the order of the entries. The old
       // data at 0x140 now belongs to no file, and that gives no problem.
       set32(i, 0x110, 0x180);
       set32(i, 0x114, 5);
     },
     {{K::data_overlap, 0x60}}},
    {"file data over a directory block",
     [](std::string& i) {
       // Lays x.bin's data over the "." record of the block that lists it. 32 bytes fill a whole
       // unit, so there is no fill to check and the overlap is the only problem.
       set32(i, 0x110, 0xc0);
       set32(i, 0x114, 32);
     },
     {{K::data_overlap, 0x100}}},
};

TEST(VdltoolReader, BrokenImagesGiveTheirProblems) {
  for (const Case& c : kCases) {
    std::string image = worked_example();
    c.change(image);
    Contents contents = read_image(bytes(image));
    EXPECT_EQ(problems_of(contents), c.expected) << c.what;
    // The table doesn't state fatality: one expected problem of a fatal kind must make the
    // contents fatal, and without one they must not be.
    bool fatal = std::any_of(c.expected.begin(), c.expected.end(),
                             [](const Found& f) { return problem_info(f.kind).fatal; });
    EXPECT_EQ(contents.fatal, fatal) << c.what;
  }
}

// Images that don't start from the worked example.
TEST(VdltoolReader, BlocksWithoutTerminatorStopAtTheEndOrAtTheNextBlock) {
  EXPECT_EQ(problems_of(read_image(bytes(label() + dot(0)))), (std::vector<Found>{{K::no_terminator, 0}}));
  // The "." record is missing here as well, yet only the missing terminator is reported.
  EXPECT_EQ(problems_of(read_image(bytes(label()))), (std::vector<Found>{{K::no_terminator, 0}}));
  // b's block at 0xa0 has no terminator and runs into a's block at 0x100,
  // which was read before it (a comes first).
  std::string image = label() + dot(0) + record("a", 0x80, 0x100) + record("b", 0x80, 0xa0) + kTerminator +
                      dot(0xa0) + dot_dot(0) + record("f", 0x00, 0x160) + dot(0x100) + dot_dot(0) + kTerminator;
  Contents contents = read_image(bytes(image));
  // Placed at 0x100, where b's next record would have been read, and not at a directory's record
  // as when an offset points into another block.
  EXPECT_EQ(problems_of(contents), (std::vector<Found>{{K::block_overlap, 0x100}}));
  EXPECT_EQ(contents.problems[0].value, 0x100u);
  // f stands before the point where b's block is cut off, so it is kept.
  ASSERT_EQ(contents.entries.size(), 3u);  // a, b, b/f
  EXPECT_EQ(entry_path(bytes(image), contents, 2), "b/f");
}

TEST(VdltoolReader, NestingStopsBelowTheDepthLimit) {
  // 255 directories and a file inside the deepest: all read.
  std::string image = nested_chain(kMaxDepth - 1);
  // The root block is at 0 and each level takes 128 bytes, so with a limit of 256 the deepest
  // block is at 128 * 255 = 0x7f80.
  uint32_t deepest = 128 * (kMaxDepth - 1);
  // Overwrites the first of the two terminators in the deepest block; the second, at +0x60, still
  // ends it. The file is empty, so its data offset only has to be aligned and inside the image.
  image.replace(deepest + 0x40, 32, record("f", 0x00, deepest));
  Contents contents = read_image(bytes(image));
  EXPECT_TRUE(contents.problems.empty());
  ASSERT_EQ(contents.entries.size(), kMaxDepth);
  EXPECT_EQ(contents.entries.back().depth, kMaxDepth);
  std::string path = entry_path(bytes(image), contents, kMaxDepth - 1);
  // 255 times "d/" and one "f" make 511 bytes.
  EXPECT_EQ(path.size(), 2 * kMaxDepth - 1);  // "d/d/.../d/f"
  // A directory at depth 256 is not entered.
  contents = read_image(bytes(nested_chain(kMaxDepth)));
  // The record of the directory at depth 256 stands in the block of depth 255, at 0x7f80 + 0x40 =
  // 0x7fc0.
  EXPECT_EQ(problems_of(contents), (std::vector<Found>{{K::too_deep, 128 * (kMaxDepth - 1) + 0x40}}));
  EXPECT_TRUE(contents.fatal);
}

// 16 MiB of records, each shaped to make a careless reader repeat work: the
// reader must still read each unit once (these would take hours otherwise).
TEST(VdltoolReader, SixteenMebibytesOfHostileRecordsReadOnce) {
  // 524288 records fit in 16 MiB; the label and "." take two, which leaves 524286.
  const size_t size = 16u << 20, count = size / 32 - 2;
  // Zero-padded numbers give names that are unique, in sorted order and exactly 15 bytes long, so
  // no name or order problem disturbs the counts below.
  auto numbered = [](size_t i) {
    char name[16];
    std::snprintf(name, sizeof name, "%015zu", i);
    return std::string(name, 15);
  };
  // Every record a directory pointing back at the root; no terminator.
  std::string backwards = label() + dot(0);
  backwards.reserve(size);
  for (size_t i = 0; i < count; ++i) backwards += record(numbered(i), 0x80, 0);
  Contents contents = read_image(bytes(backwards));
  EXPECT_EQ(contents.entries.size(), count);
  // One for each record, and one for the missing terminator. That one is at offset 0 and so comes
  // first.
  EXPECT_EQ(contents.problems.size(), count + 1);
  EXPECT_EQ(contents.problems.front().kind, K::no_terminator);
  EXPECT_EQ(contents.problems.back().kind, K::block_reached_twice);

  // Every record a directory pointing at itself, then at the record after it.
  for (uint32_t delta : {0u, 32u}) {
    std::string into = label() + dot(0);
    into.reserve(size);
    // Record i stands at 64 + 32 * i, so a delta of 0 gives its own offset and 32 that of the next
    // record.
    for (size_t i = 0; i < count; ++i) into += record(numbered(i), 0x80, static_cast<uint32_t>(64 + 32 * i + delta));
    contents = read_image(bytes(into));
    EXPECT_EQ(contents.problems.size(), count + 1) << delta;
    // With delta 32 the last record points at the very end of the image, which is no overlap but
    // still a problem; the total stays count + 1 for both deltas.
    EXPECT_EQ(std::count_if(contents.problems.begin(), contents.problems.end(),
                            [](const Problem& p) { return p.kind == K::block_overlap; }),
              static_cast<long>(delta == 0 ? count : count - 1))
        << delta;
  }

  // Every record a file with all of the image as its data.
  std::string shared = label() + dot(0);
  shared.reserve(size);
  // One record fewer, to leave room for the terminator and keep the image at exactly `size` bytes,
  // so that each file's data ends where the image does.
  for (size_t i = 0; i < count - 1; ++i) shared += record(numbered(i), 0x00, 0, static_cast<uint32_t>(size));
  shared += kTerminator;
  contents = read_image(bytes(shared));
  // One problem for each file, however many others it overlaps. The first file counts too, since
  // its data covers the root block.
  EXPECT_EQ(contents.problems.size(), count - 1);
  EXPECT_FALSE(contents.fatal);

  // Nested blocks all the way: 131072 levels, read down to the limit.
  contents = read_image(bytes(nested_chain(size / 128 - 1)));
  // Directories at depths 1 to 256: the last is listed but not entered, and nothing below it adds
  // a problem.
  EXPECT_EQ(contents.entries.size(), kMaxDepth);
  EXPECT_EQ(problems_of(contents), (std::vector<Found>{{K::too_deep, 128 * (kMaxDepth - 1) + 0x40}}));
}

TEST(VdltoolReader, FindsTheImageInACartridge) {
  const std::string good = worked_example();
  std::string broken = good;
  set32(broken, 0x50, 0x10000);  // a's block outside: fatal
  // Fills the file with bytes that form no label and lays the parts over them. A part must fit
  // within `size`, or the string would grow.
  auto cartridge = [](std::map<size_t, std::string> parts, size_t size) {
    std::string file(size, '\x5a');
    for (const auto& [at, part] : parts) file.replace(at, part.size(), part);
    return file;
  };
  struct Row {
    const char* what;
    std::string file;
    std::optional<uint32_t> base;
    bool fatal = false;
    size_t entries = 4;  // a's block is not read in the broken image
  };
  // A label at the very start wins even when its image is broken. Otherwise a readable image is
  // preferred to a broken one, and one on a 4096 boundary to an earlier one off it (4096 over
  // 100). A broken image is returned only when no readable one is found.
  const std::vector<Row> rows = {
      {"a vdl.pak", good, 0},
      {"a broken vdl.pak is still read from its start", cartridge({{0, broken}, {4096, good}}, 8192), 0, true, 3},
      {"runtime, then the image at 4096", cartridge({{4096, good}}, 4096 + good.size()), 4096},
      {"a broken one at 4096, a good one at 8192", cartridge({{4096, broken}, {8192, good}}, 12288), 8192},
      {"only a broken one", cartridge({{8192, broken}}, 12288), 8192, true, 3},
      {"a label off the boundary", cartridge({{4000, good}}, 8192), 4000},
      {"a label off the boundary and one on it", cartridge({{100, good}, {4096, good}}, 8192), 4096},
      {"a broken one off the boundary, a good one after it", cartridge({{100, broken}, {4000, good}}, 8192), 4000},
      {"no label", cartridge({}, 8192), std::nullopt},
      {"a label cut short by the end of the file", cartridge({{4096, label().substr(0, 31)}}, 4096 + 31),
       std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const Row& row : rows) {
    std::optional<FoundImage> found = find_image(bytes(row.file));
    // The rows without an image end at the `continue` below; the assertion keeps the others from
    // reading an empty optional.
    ASSERT_EQ(found.has_value(), row.base.has_value()) << row.what;
    if (!found) continue;
    EXPECT_EQ(found->base, *row.base) << row.what;
    EXPECT_EQ(found->contents.fatal, row.fatal) << row.what;
    EXPECT_EQ(found->contents.entries.size(), row.entries) << row.what;
  }
  // Only the first kMaxCandidates label records are tried.
  std::map<size_t, std::string> parts;
  for (size_t k = 1; k <= kMaxCandidates; ++k) parts[4096 * k] = broken;
  // One place past the limit, so the good image must not be found and the first broken one, at
  // 4096, is returned.
  parts[4096 * (kMaxCandidates + 1)] = good;
  std::optional<FoundImage> found = find_image(bytes(cartridge(parts, 4096 * (kMaxCandidates + 2))));
  ASSERT_TRUE(found);
  EXPECT_EQ(found->base, 4096u);
}

// The renamed x.bin fills all 15 name bytes with no zero byte to end it, so its path shows that
// reading stops before the flags byte.
TEST(VdltoolReader, PathsOfEntriesAndProblems) {
  std::string image = worked_example();
  put_name(image, 0x100, "abcdefghijklmno");
  image[0x185] = 'x';
  Contents contents = read_image(bytes(image));
  std::vector<std::string> paths;
  for (uint32_t i = 0; i < contents.entries.size(); ++i) paths.push_back(entry_path(bytes(image), contents, i));
  EXPECT_EQ(paths, (std::vector<std::string>{"a/", "a/abcdefghijklmno", "B.TXT", "a.txt"}));
  ASSERT_EQ(contents.problems.size(), 1u);
  const Problem& p = contents.problems[0];
  // The problem's own offset, 0x185, lies in file data; its directory and record lead back to the
  // file it belongs to.
  EXPECT_EQ(record_path(bytes(image), contents, p.directory, p.record), "B.TXT");
  // kNone as the directory stands for the root, and kNone as the record for the directory itself;
  // the 0 below is the index of entry a.
  EXPECT_EQ(record_path(bytes(image), contents, kNone, kNone), "/");
  EXPECT_EQ(record_path(bytes(image), contents, 0, kNone), "a/");
}

}  // namespace

}  // namespace kivro::vdltool::test
