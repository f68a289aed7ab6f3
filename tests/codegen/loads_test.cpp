// Direct, indexed and indirect loads and the address ops.
#include <gtest/gtest.h>

#include "op_case.h"

namespace kivro {
namespace {

using test::expect_op;
using test::OpCase;

// Op byte and a 3-byte little-endian operand.
std::vector<uint8_t> with_operand(uint8_t op, uint32_t a) {
  // Keeps the low three bytes and drops the top one: 0x12345 becomes 45 23 01.
  return {op, static_cast<uint8_t>(a), static_cast<uint8_t>(a >> 8), static_cast<uint8_t>(a >> 16)};
}

}  // namespace

// A direct load pushes: at depth 7 the value goes to r7 and the depth becomes 6. ARM byte and word
// loads hold offsets up to 0xfff, but ldrsh only up to 0xff, so 0x180 is immediate for a byte and
// goes through r0 for a half.
TEST(Loads, DirectLoadsChooseByTheirOffsetRange) {
  // Ops 0x04 to 0x06 address from r9 and 0x0e to 0x10 from r10, with the same range rules. The
  // consumed count of 4 is the op byte plus its operand, and the C30 label matches the default
  // file offset 0x30.
  OpCase cases[] = {
      {"byte, largest offset", with_operand(0x04, 0xfff), 7, {"C30:", "\tldrb\tr7,[r9,#0xfff]"}, 6, 4},
      // 0x1000 would fit an "add" but not a load offset.
      {"byte, 0x1000", with_operand(0x04, 0x1000), 7, {"C30:", "\tldr\tr0,=0x1000", "\tldrb\tr7,[r9,r0]"}, 6, 4},
      {"byte, 0x180", with_operand(0x04, 0x180), 7, {"C30:", "\tldrb\tr7,[r9,#0x180]"}, 6, 4},
      {"half, 0x180", with_operand(0x05, 0x180), 7, {"C30:", "\tldr\tr0,=0x180", "\tldrsh\tr7,[r9,r0]"}, 6, 4},
      {"half, 0xff", with_operand(0x05, 0xff), 7, {"C30:", "\tldrsh\tr7,[r9,#0xff]"}, 6, 4},
      {"global word", with_operand(0x06, 0x24), 8, {"C30:", "\tldr\tr8,[r9,#0x24]"}, 7, 4},
      {"global word, large", with_operand(0x06, 0xffffff), 1,
       {"C30:", "\tldr\tr0,=0xffffff", "\tldr\tr1,[r9,r0]"}, 0, 4},
      {"local byte", with_operand(0x0e, 0x1000), 7, {"C30:", "\tldr\tr0,=0x1000", "\tldrb\tr7,[r10,r0]"}, 6, 4},
      {"local half", with_operand(0x0f, 0x100), 7, {"C30:", "\tldr\tr0,=0x100", "\tldrsh\tr7,[r10,r0]"}, 6, 4},
      {"local half, small", with_operand(0x0f, 0x0), 7, {"C30:", "\tldrsh\tr7,[r10,#0x0]"}, 6, 4},
      {"local word", with_operand(0x10, 0x24), 7, {"C30:", "\tldr\tr7,[r10,#0x24]"}, 6, 4},
  };
  for (const OpCase& c : cases) expect_op(c);
}

// The top entry is an index that the loaded value replaces, so the depth doesn't change. Bytes and
// words up to 0xfff add the base into the index register and keep the offset in the load.
// Otherwise base plus offset is built in r0, which leaves the index intact until the load.
TEST(Loads, IndexedLoadsTakeOffsetImmediateOrLiteralForm) {
  // The immediate form needs a constant that ARM can encode: eight bits rotated by an even amount.
  // 0x1000 and 0x4000 fit; 0x1001 spans too many bits, and 0x102 is 0x81 shifted by one, an odd
  // amount, so both come from the literal pool. Halves use the immediate form even for 0x24.
  OpCase cases[] = {
      {"byte, offset form", with_operand(0x07, 0x24), 6,
       {"C30:", "\tadd\tr7,r7,r9", "\tldrb\tr7,[r7,#0x24]"}, 6, 4},
      {"byte, 0xfff still the offset form", with_operand(0x07, 0xfff), 6,
       {"C30:", "\tadd\tr7,r7,r9", "\tldrb\tr7,[r7,#0xfff]"}, 6, 4},
      {"byte, immediate form", with_operand(0x07, 0x1000), 6,
       {"C30:", "\tadd\tr0,r9,#0x1000", "\tldrb\tr7,[r7,r0]"}, 6, 4},
      {"byte, literal form", with_operand(0x07, 0x12345), 6,
       {"C30:", "\tldr\tr0,=0x12345", "\tadd\tr0,r9,r0", "\tldrb\tr7,[r7,r0]"}, 6, 4},
      {"byte, 0x1001 literal form", with_operand(0x07, 0x1001), 6,
       {"C30:", "\tldr\tr0,=0x1001", "\tadd\tr0,r9,r0", "\tldrb\tr7,[r7,r0]"}, 6, 4},
      {"global half, no offset form", with_operand(0x08, 0x24), 6,
       {"C30:", "\tadd\tr0,r9,#0x24", "\tldrsh\tr7,[r7,r0]"}, 6, 4},
      {"global half, literal form", with_operand(0x08, 0x102), 6,
       {"C30:", "\tldr\tr0,=0x102", "\tadd\tr0,r9,r0", "\tldrsh\tr7,[r7,r0]"}, 6, 4},
      {"global word, offset form", with_operand(0x09, 0x10), 0,
       {"C30:", "\tadd\tr1,r1,r9", "\tldr\tr1,[r1,#0x10]"}, 0, 4},
      {"local byte, immediate form", with_operand(0x11, 0x4000), 6,
       {"C30:", "\tadd\tr0,r10,#0x4000", "\tldrb\tr7,[r7,r0]"}, 6, 4},
      {"local half, immediate form", with_operand(0x12, 0x0), 6,
       {"C30:", "\tadd\tr0,r10,#0x0", "\tldrsh\tr7,[r7,r0]"}, 6, 4},
      {"local half, literal form", with_operand(0x12, 0x12345), 6,
       {"C30:", "\tldr\tr0,=0x12345", "\tadd\tr0,r10,r0", "\tldrsh\tr7,[r7,r0]"}, 6, 4},
      {"local word, offset 0", with_operand(0x13, 0x0), 6,
       {"C30:", "\tadd\tr7,r7,r10", "\tldr\tr7,[r7,#0x0]"}, 6, 4},
      {"local word, literal form", with_operand(0x13, 0x1001), 6,
       {"C30:", "\tldr\tr0,=0x1001", "\tadd\tr0,r10,r0", "\tldr\tr7,[r7,r0]"}, 6, 4},
  };
  for (const OpCase& c : cases) expect_op(c);
}

// These ops compute addresses without touching memory. The global forms don't add r9, because the
// indirect loads add it themselves; the local forms add r11, not the r10 that the local loads use.
TEST(Loads, AddressOps) {
  // The indexed forms rewrite the top and keep the depth, with r0 as scratch for a large offset.
  // Local address pushes instead, so at depth 6 it writes r6 and leaves depth 5.
  OpCase cases[] = {
      {"global indexed", with_operand(0x17, 0x24), 6, {"C30:", "\tadd\tr7,r7,#0x24"}, 6, 4},
      {"global indexed, 0", with_operand(0x17, 0x0), 6, {"C30:", "\tadd\tr7,r7,#0x0"}, 6, 4},
      {"global indexed, literal", with_operand(0x17, 0x12345), 6,
       {"C30:", "\tldr\tr0,=0x12345", "\tadd\tr7,r7,r0"}, 6, 4},
      {"add offset shares the generator", with_operand(0x6f, 0x24), 6, {"C30:", "\tadd\tr7,r7,#0x24"}, 6, 4},
      {"add offset, literal", with_operand(0x6f, 0x12345), 6,
       {"C30:", "\tldr\tr0,=0x12345", "\tadd\tr7,r7,r0"}, 6, 4},
      {"local indexed", with_operand(0x18, 0x24), 6, {"C30:", "\tadd\tr7,r7,#0x24", "\tadd\tr7,r7,r11"}, 6, 4},
      {"local indexed, literal", with_operand(0x18, 0x12345), 6,
       {"C30:", "\tldr\tr0,=0x12345", "\tadd\tr7,r7,r0", "\tadd\tr7,r7,r11"}, 6, 4},
      {"local address", with_operand(0x19, 0x24), 6, {"C30:", "\tadd\tr6,r11,#0x24"}, 5, 4},
      // A large offset goes through the pushed register, not r0.
      {"local address, literal", with_operand(0x19, 0x12345), 6,
       {"C30:", "\tldr\tr6,=0x12345", "\tadd\tr6,r11,r6"}, 5, 4},
  };
  for (const OpCase& c : cases) expect_op(c);
}

// The address on top is relative to r9 and is replaced by the value read there. The trailing 0x01
// in each row must stay unread, which the consumed count of 1 checks.
TEST(Loads, IndirectLoadsHaveNoLabelAndNoOperand) {
  OpCase cases[] = {
      {"byte", {0x36, 0x01}, 6, {"\tldrb\tr7,[r9,r7]"}, 6, 1},
      {"half", {0x52, 0x01}, 0, {"\tldrsh\tr1,[r9,r1]"}, 0, 1},
      {"word", {0x53, 0x01}, 7, {"\tldr\tr8,[r9,r8]"}, 7, 1},
  };
  for (const OpCase& c : cases) expect_op(c);
}

}  // namespace kivro
