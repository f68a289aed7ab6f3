// Immediate pushes, inline strings, inline data copies and the frame-top set-up.
#include <gtest/gtest.h>

#include "opcodes/opcodes.h"
#include "op_case.h"

namespace kivro {
namespace {

using test::expect_op;
using test::OpCase;
using Lines = std::vector<std::string>;

// The ".word" lines of `count` data bytes 0, 1, 2, ... followed by `after`.
Lines data_words(size_t count, std::vector<uint8_t> after) {
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i < count; ++i) bytes.push_back(static_cast<uint8_t>(i));
  bytes.insert(bytes.end(), after.begin(), after.end());
  // The last word can reach past `after`, so four zero bytes stand behind it. With count 5 and a
  // single 0x38 after it, the second word is made of 04 38 00 00 and prints as 0x3804.
  bytes.resize(bytes.size() + 4, 0);
  Lines lines;
  char line[32];
  for (size_t i = 0; i < (count + 3) / 4; ++i) {
    // The top byte is widened before the shift, because a set high bit would not fit a signed int.
    uint32_t w = bytes[4 * i] | bytes[4 * i + 1] << 8 | bytes[4 * i + 2] << 16 |
                 static_cast<uint32_t>(bytes[4 * i + 3]) << 24;
    snprintf(line, sizeof line, "\t.word\t0x%x", w);
    lines.push_back(line);
  }
  return lines;
}

// Builds the op as opcode, 24-bit address and 16-bit count, both low byte first, then the data
// bytes. The bytes of `after` stand behind the op: they can show up in its last data word but
// don't count as consumed.
std::vector<uint8_t> copy_op(uint32_t address, size_t count, std::vector<uint8_t> after = {}) {
  std::vector<uint8_t> bytes{OP_COPY_INLINE_DATA, static_cast<uint8_t>(address), static_cast<uint8_t>(address >> 8),
                             static_cast<uint8_t>(address >> 16), static_cast<uint8_t>(count),
                             static_cast<uint8_t>(count >> 8)};
  for (size_t i = 0; i < count; ++i) bytes.push_back(static_cast<uint8_t>(i));
  bytes.insert(bytes.end(), after.begin(), after.end());
  return bytes;
}

Lines concat(Lines a, const Lines& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

}  // namespace

TEST(Constants, ImmediatePushes) {
  // The numbers behind the lines are the depth after and the bytes consumed. A push fills the
  // register numbered by the old depth. Halves are sign-extended: 80 ff gives 0xffffff80, whose
  // complement 0x7f fits a mov, while 0xffff8000 has the complement 0x7fff and needs a literal.
  OpCase cases[] = {
      {"byte", {0x01, 0x7f}, 8, {"C30:", "\tmov\tr8,#0x7f"}, 7, 2},
      {"byte 0xff is unsigned", {0x01, 0xff}, 3, {"C30:", "\tmov\tr3,#0xff"}, 2, 2},
      {"half -128: complement fits", {0x02, 0x80, 0xff}, 8, {"C30:", "\tmov\tr8,#0xffffff80"}, 7, 3},
      {"half -32768: literal", {0x02, 0x00, 0x80}, 8, {"C30:", "\tldr\tr8,=0xffff8000"}, 7, 3},
      {"half 0x1234: literal", {0x02, 0x34, 0x12}, 5, {"C30:", "\tldr\tr5,=0x1234"}, 4, 3},
      {"half 0x100: rotated", {0x02, 0x00, 0x01}, 1, {"C30:", "\tmov\tr1,#0x100"}, 0, 3},
      {"word rotated", {0x03, 0x00, 0x00, 0x00, 0xff}, 8, {"C30:", "\tmov\tr8,#0xff000000"}, 7, 5},
      {"word -1", {0x03, 0xff, 0xff, 0xff, 0xff}, 8, {"C30:", "\tmov\tr8,#0xffffffff"}, 7, 5},
      {"word literal", {0x03, 0x78, 0x56, 0x34, 0x12}, 8, {"C30:", "\tldr\tr8,=0x12345678"}, 7, 5},
  };
  for (const OpCase& c : cases) expect_op(c);
}

TEST(Constants, InlineStrings) {
  // The pc reads eight bytes ahead, so the sub finds the first data word behind the branch, and
  // taking off r9 makes the address relative to r9. The branch keeps the data from being executed.
  // Opcode and zero byte count as consumed: "abc" takes 1 + 3 + 1 = 5.
  OpCase cases[] = {
      {"three characters", {0x0d, 'a', 'b', 'c', 0}, 8,
       {"C30:", "\tsub\tr8,pc,r9", "\tb\t.L7", "\t.word\t0x636261", ".L7:"}, 7, 5, 7, 8},
      // The last word is completed with the image bytes behind the zero byte.
      {"empty string", {0x0d, 0, 0x38, 0x11, 0x22}, 8,
       {"C30:", "\tsub\tr8,pc,r9", "\tb\t.L1", "\t.word\t0x22113800", ".L1:"}, 7, 2, 1, 2},
      {"four characters take two words", {0x0d, 'a', 'b', 'c', 'd', 0, 0x38, 0x11, 0x22}, 4,
       {"C30:", "\tsub\tr4,pc,r9", "\tb\t.L1", "\t.word\t0x64636261", "\t.word\t0x22113800", ".L1:"}, 3, 6, 1, 2},
      // No zero byte in the file: the string ends at the zeroed margin behind it.
      {"unterminated at the end of the file", {0x0d, 'a', 'b'}, 8,
       {"C30:", "\tsub\tr8,pc,r9", "\tb\t.L2", "\t.word\t0x6261", ".L2:"}, 7, 4, 2, 3},
  };
  for (const OpCase& c : cases) expect_op(c);
}

TEST(Constants, InlineDataCopies) {
  // memcpy takes its target in r0, source in r1 and count in r2. An address or count that doesn't
  // fit an immediate becomes a word before the data, so r1's offset from the pc is 4 plus 4 for
  // each such word. Two labels are taken, one before the words and one behind the data; an empty
  // block takes none, yet its six header bytes are consumed.
  OpCase cases[] = {
      {"literal address, immediate count",
       {0x41, 0x23, 0x01, 0x00, 0x05, 0x00, 'H', 'e', 'l', 'l', 'o', 0x38, 0x00, 0x00},
       8,
       {"C20:", "\tldr\tr0,.L3", "\tadd\tr0,r0,r9", "\tmov\tr2,#0x5", "\tadd\tr1,pc,#8", "\tbl\tmemcpy", "\tb\t.L4",
        ".L3:", "\t.word\t0x123", "\t.word\t0x6c6c6548", "\t.word\t0x386f", ".L4:"},
       8, 11, 3, 5, 0x20},
      {"both immediate",
       {0x41, 0x00, 0x10, 0x00, 0x04, 0x00, 'a', 'b', 'c', 'd'},
       8,
       {"C30:", "\tmov\tr0,#0x1000", "\tadd\tr0,r0,r9", "\tmov\tr2,#0x4", "\tadd\tr1,pc,#4", "\tbl\tmemcpy", "\tb\t.L2",
        ".L1:", "\t.word\t0x64636261", ".L2:"},
       8, 10, 1, 3},
      {"immediate address, literal count",
       copy_op(0x1000, 0x101, {0x38, 0x11, 0x22}),
       8,
       concat(concat({"C30:", "\tmov\tr0,#0x1000", "\tadd\tr0,r0,r9", "\tldr\tr2,.L1+0", "\tadd\tr1,pc,#8",
                      "\tbl\tmemcpy", "\tb\t.L2", ".L1:", "\t.word\t0x101"},
                     data_words(0x101, {0x38, 0x11, 0x22})),
              {".L2:"}),
       8, 6 + 0x101, 1, 3},
      {"both literal: the address word comes first",
       copy_op(0x123, 0x101),
       8,
       concat(concat({"C30:", "\tldr\tr0,.L6", "\tadd\tr0,r0,r9", "\tldr\tr2,.L6+4", "\tadd\tr1,pc,#12",
                      "\tbl\tmemcpy", "\tb\t.L7", ".L6:", "\t.word\t0x123", "\t.word\t0x101"},
                     data_words(0x101, {})),
              {".L7:"}),
       8, 6 + 0x101, 6, 8},
      {"address with a fitting complement", copy_op(0xffffff, 1), 8,
       {"C30:", "\tmov\tr0,#0xffffff", "\tadd\tr0,r0,r9", "\tmov\tr2,#0x1", "\tadd\tr1,pc,#4", "\tbl\tmemcpy",
        "\tb\t.L2", ".L1:", "\t.word\t0x0", ".L2:"},
       8, 7, 1, 3},
      {"empty block: only the op label", {0x41, 0x23, 0x01, 0x00, 0x00, 0x00, 0x38}, 8, {"C20:"}, 8, 6, 4, 4, 0x20},
  };
  for (const OpCase& c : cases) expect_op(c);
}

// A count that runs past the end of the file and past the zeroed margin of
// the image: the missing bytes read as zero and the cursor ends behind them.
TEST(Constants, InlineDataPastTheEndOfTheImageReadsAsZero) {
  auto run = test::run_op({0x41, 0x00, 0x10, 0x00, 0xff, 0xff, 0x61}, 8);
  ASSERT_TRUE(run.ok);
  Lines lines = test::lines_of(run.text);
  // The ten other lines are the op label, six instructions, two local labels and the count word.
  // The 0xffff data bytes round up to 0x4000 words.
  ASSERT_EQ(lines.size(), 10u + 0x4000);
  EXPECT_EQ(lines[3], "\tldr\tr2,.L1+0");
  EXPECT_EQ(lines[8], "\t.word\t0xffff");  // the count
  EXPECT_EQ(lines[9], "\t.word\t0x61");
  for (size_t i = 10; i + 1 < lines.size(); ++i) ASSERT_EQ(lines[i], "\t.word\t0x0") << i;
  EXPECT_EQ(lines.back(), ".L2:");
  EXPECT_EQ(run.consumed, 6u + 0xffff);
}

TEST(Constants, FrameTopAlwaysTakesTheLiteralForm) {
  // 0x10 would fit a mov, yet the literal load is expected. The depth stays as it was in both
  // cases.
  OpCase cases[] = {
      {"large address", {0x3c, 0x00, 0x20, 0x01}, 0,
       {"C30:", "\tldr\tr0,=0x12000", "\tadd\tr0,r0,r9", "\tstr\tr0,[r9,#0x20]"}, 0, 4},
      {"small address", {0x3c, 0x10, 0x00, 0x00}, 8,
       {"C30:", "\tldr\tr0,=0x10", "\tadd\tr0,r0,r9", "\tstr\tr0,[r9,#0x20]"}, 8, 4},
  };
  for (const OpCase& c : cases) expect_op(c);
}

}  // namespace kivro
