// Images built from real trees, checked byte for byte.
#include <gtest/gtest.h>

#include "tree_fixture.h"

namespace kivro::vandrel::test {

namespace {

// One expected 32-byte record and its position in the image. Flags are 0x80 for a directory, 0x40
// for the title record and 0 for a file; offset points to a directory's block or a file's data,
// and size is 0 for a directory.
struct RecordRow {
  uint32_t at;
  std::string name;
  uint8_t flags;
  uint32_t offset;
  uint32_t size;
};

void expect_records(const std::string& image, const std::vector<RecordRow>& rows) {
  for (const RecordRow& row : rows) {
    // A short image must stop here, as substr throws when the start lies past the end. ASSERT
    // leaves this helper only; the calling test runs on.
    ASSERT_LE(row.at + 32, image.size()) << row.name;
    EXPECT_EQ(image.substr(row.at, 32), record(row.name, row.flags, row.offset, row.size))
        << "record at 0x" << std::hex << row.at << " (" << row.name << ")";
  }
}

// Names of the records from `at` up to the terminator.
std::vector<std::string> block_names(const std::string& image, size_t at) {
  std::vector<std::string> names;
  // The name field is 15 bytes, and c_str() cuts a shorter name at its first zero byte. An image
  // without a terminator ends the loop through the exception of substr.
  for (; image.substr(at, 32) != kTerminator; at += 32) names.push_back(image.substr(at, 15).c_str());
  return names;
}

// vandrel packs the tree; what it printed when it does not.
::testing::AssertionResult packs(Tree& tree) {
  auto result = tree.run();
  if (result.status == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "status " << result.status << ", output: " << result.output;
}

}  // namespace

TEST(VandrelImage, MissingRomGivesTheEmptyImage) {
  Tree tree;
  auto result = tree.run();
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output, "");
  EXPECT_EQ(tree.image(), kEmptyImage);
  EXPECT_EQ(kEmptyImage.size(), 96u);
}

TEST(VandrelImage, WorkedExampleRecordByRecord) {
  Tree tree;
  tree.file("Rom/a/x.bin", pattern(40));
  tree.file("Rom/B.TXT", "hello");
  tree.file("Rom/a.txt");
  tree.file("Rom/.hidden", "secret");
  ASSERT_TRUE(packs(tree));
  std::string image = tree.image();
  // The root block has six records, 0xc0 bytes, and the block of a has four, up to 0x140. The 40
  // bytes of x.bin are padded to 64, B.TXT follows at 0x180 in 32, and the end is 0x1a0 = 416. The
  // empty a.txt takes no room and points at that end.
  ASSERT_EQ(image.size(), 416u);
  expect_records(image, {
                            {0x000, "Vandrel 1.0", 0x40, 0x000, 0},
                            {0x020, ".", 0x80, 0x000, 0},
                            {0x040, "a", 0x80, 0x0c0, 0},
                            {0x060, "B.TXT", 0x00, 0x180, 5},
                            {0x080, "a.txt", 0x00, 0x1a0, 0},
                            {0x0a0, "", 0x00, 0, 0},
                            {0x0c0, ".", 0x80, 0x0c0, 0},
                            {0x0e0, "..", 0x80, 0x000, 0},
                            {0x100, "x.bin", 0x00, 0x140, 40},
                            {0x120, "", 0x00, 0, 0},
                        });
  EXPECT_EQ(image.substr(0x140, 64), pattern(40) + std::string(24, '\0'));
  EXPECT_EQ(image.substr(0x180, 32), "hello" + std::string(27, '\0'));
}

TEST(VandrelImage, SortsByUnsignedBytesDirectoriesBeforeFiles) {
  Tree tree;
  // Plain byte order puts a10 before a2, and _ (0x5f) between Z and a. The name starting with 0xe4
  // must come last among the files: compared as signed char it would be negative and come first.
  for (const char* name : {"a2", "a10", "b", "B", "abc", "ab", "_x", "\xe4\xb8\xad", "Z9"}) tree.file(std::string("Rom/") + name);
  for (const char* name : {"zdir", "Adir", "adir"}) tree.directory(std::string("Rom/") + name);
  ASSERT_TRUE(packs(tree));
  EXPECT_EQ(block_names(tree.image(), 0),
            (std::vector<std::string>{"Vandrel 1.0", ".", "Adir", "adir", "zdir", "B", "Z9", "_x", "a10", "a2", "ab",
                                      "abc", "b", kivro::test::tool_name("\xe4\xb8\xad")}));
}

TEST(VandrelImage, DotEntriesAreNotPacked) {
  Tree tree;
  tree.file("Rom/.hidden", "x");
  tree.file("Rom/.git/config", "y");
  // A dangling link or a FIFO under an ordinary name makes the run fail, so success here shows
  // that dot names are skipped before anything is opened.
  tree.link("Rom/.dangling", "nowhere");
  tree.fifo("Rom/.pipe");
  ASSERT_TRUE(packs(tree));
  EXPECT_EQ(tree.image(), kEmptyImage);
}

TEST(VandrelImage, EmptyFilesEmptyDirectoriesAndPadding) {
  Tree tree;
  tree.directory("Rom/e");
  tree.file("Rom/f32", pattern(32));
  tree.file("Rom/f33", pattern(33, 'A'));
  tree.file("Rom/zero");
  ASSERT_TRUE(packs(tree));
  std::string image = tree.image();
  // Seven root records take 0xe0 bytes and the block of e three more, so data begin at 0x140. f32
  // fills its 32 bytes exactly and gets no padding; f33 needs 64, and zero points at the end,
  // 0x1a0.
  ASSERT_EQ(image.size(), 0x1a0u);
  expect_records(image, {
                            {0x040, "e", 0x80, 0x0e0, 0},
                            {0x060, "f32", 0x00, 0x140, 32},
                            {0x080, "f33", 0x00, 0x160, 33},
                            {0x0a0, "zero", 0x00, 0x1a0, 0},
                            {0x0e0, ".", 0x80, 0x0e0, 0},
                            {0x100, "..", 0x80, 0x000, 0},
                            {0x120, "", 0x00, 0, 0},
                        });
  EXPECT_EQ(image.substr(0x140, 32), pattern(32));
  EXPECT_EQ(image.substr(0x160, 64), pattern(33, 'A') + std::string(31, '\0'));
}

// Depth first: a's whole subtree, then b's block, then the root's file data.
TEST(VandrelImage, NestedDirectoriesPointAtTheirBlocks) {
  Tree tree;
  tree.file("Rom/a/b/deep", "1234");
  tree.file("Rom/a/mid", "56");
  tree.directory("Rom/b");
  tree.file("Rom/top", "7");
  ASSERT_TRUE(packs(tree));
  std::string image = tree.image();
  // The root block ends at 0xc0, the one of a at 0x160 and the one of a/b at 0x1e0. Then come deep
  // at 0x1e0, mid at 0x200, the block of b at 0x220 and top at 0x280, each file's data padded to
  // 32 bytes.
  expect_records(image, {
                            {0x040, "a", 0x80, 0x0c0, 0},
                            {0x060, "b", 0x80, 0x220, 0},
                            {0x080, "top", 0x00, 0x280, 1},
                            // block of a
                            {0x0c0, ".", 0x80, 0x0c0, 0},
                            {0x0e0, "..", 0x80, 0x000, 0},
                            {0x100, "b", 0x80, 0x160, 0},
                            {0x120, "mid", 0x00, 0x200, 2},
                            // block of a/b
                            {0x160, ".", 0x80, 0x160, 0},
                            {0x180, "..", 0x80, 0x0c0, 0},
                            {0x1a0, "deep", 0x00, 0x1e0, 4},
                            // block of b
                            {0x220, ".", 0x80, 0x220, 0},
                            {0x240, "..", 0x80, 0x000, 0},
                        });
  EXPECT_EQ(image.substr(0x1e0, 4), "1234");
  EXPECT_EQ(image.substr(0x200, 2), "56");
  EXPECT_EQ(image.substr(0x280, 1), "7");
  EXPECT_EQ(image.size(), 0x2a0u);
}

TEST(VandrelImage, NameOfFifteenBytesFillsTheField) {
  Tree tree;
  tree.file("Rom/abcdefghijklmno", "z");
  tree.directory("Rom/ABCDEFGHIJKLMNO");
  ASSERT_TRUE(packs(tree));
  std::string image = tree.image();
  // At 15 bytes no zero ends the name; the next byte is already the flags, 0x80 for the directory
  // and 0 for the file.
  EXPECT_EQ(image.substr(0x40, 16), std::string("ABCDEFGHIJKLMNO\x80"));
  EXPECT_EQ(image.substr(0x60, 16), std::string("abcdefghijklmno") + '\0');
}

// A link is packed as what it points to; a link to a sibling directory is no cycle.
TEST(VandrelImage, SymbolicLinksAreFollowed) {
  Tree linked, copied;
  linked.file("Rom/real/f", "data");
  linked.link("Rom/same", "real");
  linked.file("outside/g", "12");
  linked.link("Rom/g", "../outside/g");
  copied.file("Rom/real/f", "data");
  copied.file("Rom/same/f", "data");
  copied.file("Rom/g", "12");
  ASSERT_EQ(linked.run().status, 0);
  ASSERT_EQ(copied.run().status, 0);
  EXPECT_EQ(linked.image(), copied.image());
}

// Thirty levels of 15-byte names: a path far beyond 259 characters.
TEST(VandrelImage, LongPathsArePacked) {
  Tree tree;
  std::string path = "Rom";
  // Adding to 10000000 keeps eight digits, so each step adds 15 characters with its slash: 450 for
  // thirty levels.
  for (int i = 0; i < 30; ++i) path += "/level_" + std::to_string(10000000 + i);
  tree.file(path + "/end", "!");
  ASSERT_TRUE(packs(tree));
  std::string image = tree.image();
  // The root and the first 29 levels hold one subdirectory each (128-byte
  // blocks); the last level holds the file, whose data follow its block.
  uint32_t last_block = 30 * 128;
  EXPECT_EQ(image.substr(last_block + 0x40, 32), record("end", 0x00, last_block + 0x80, 1));
  EXPECT_EQ(image.size(), last_block + 0xa0);
}

// Blocks far behind the write position, and one that begins just before
// 256 KiB and ends after it, still get their offsets and sizes.
TEST(VandrelImage, BlocksBehindLargeDataAreComplete) {
  Tree tree;
  const uint32_t b_block = 256 * 1024 - 64;
  // The root block has five records, 0xa0 bytes, and the block of a four, 0x80, so big begins at
  // 0x120. Its length of 261792 is a multiple of 32 and needs no padding, which places b's block
  // exactly 64 bytes before the 256 KiB mark: two of its 23 records lie ahead of it.
  const uint32_t a_data = 0xa0 + 0x80;
  tree.file("Rom/a/big", pattern(b_block - a_data));
  // Numbers 11 to 30 have two digits each, so byte order is also number order, which the offsets
  // below count on.
  for (int i = 1; i <= 20; ++i) tree.file("Rom/b/f" + std::to_string(10 + i), pattern(i, 'A'));
  ASSERT_TRUE(packs(tree));
  std::string image = tree.image();
  uint32_t b_data = b_block + 23 * 32;
  ASSERT_EQ(image.size(), b_data + 20 * 32);
  expect_records(image, {
                            {0x40, "a", 0x80, 0xa0, 0},
                            {0x60, "b", 0x80, b_block, 0},
                            {0xe0, "big", 0x00, a_data, b_block - a_data},
                            {b_block + 0x20, "..", 0x80, 0, 0},
                            {b_block + 22 * 32, "", 0x00, 0, 0},
                        });
  for (uint32_t i = 1; i <= 20; ++i) {
    EXPECT_EQ(image.substr(b_block + (1 + i) * 32, 32),
              record("f" + std::to_string(10 + i), 0x00, b_data + (i - 1) * 32, i));
    EXPECT_EQ(image.substr(b_data + (i - 1) * 32, 32), pattern(i, 'A') + std::string(32 - i, '\0'));
  }
}

TEST(VandrelImage, ImageOfExactlySixteenMebibytes) {
  Tree tree;
  tree.file("Rom/big");
  // The root block's four records take the other 128 bytes. One byte more of data would need
  // another 32-byte unit and pass the limit.
  std::filesystem::resize_file(tree / "Rom/big", (16u << 20) - 128);  // sparse: reads as zero bytes
  ASSERT_TRUE(packs(tree));
  EXPECT_EQ(std::filesystem::file_size(tree / "vdl.pak"), 16u << 20);
}

}  // namespace kivro::vandrel::test
