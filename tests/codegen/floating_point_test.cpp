/*
 * Checks the exact ARM text emitted for float conversions, arithmetic, comparisons and narrowing.
 * Each row gives the op bytes, the stack depth before, and the lines and depth expected after;
 * expect_generator translates that one op alone and compares. At depth d the top entry sits in
 * r(d+1), so depth 7 means one entry, in r8. Arithmetic goes through library routines that take r0
 * and r1 and answer in r0.
 */
#include <gtest/gtest.h>

#include "op_case.h"

namespace kivro {
namespace {

using test::GeneratorCase;

// Each op here replaces the top in place, so the depth stays the same. Negation can load a plain
// integer 0 into r0 because that is also the bit pattern of +0.0.
TEST(FloatingPoint, ConversionsAndNegation) {
  const GeneratorCase cases[] = {
      {"int to float", {0x54}, 7, {"\tmov\tr0,r8", "\tbl\t__floatsisf", "\tmov\tr8,r0"}, 7},
      {"float to int", {0x55}, 4, {"\tmov\tr0,r5", "\tbl\t__fixsfsi", "\tmov\tr5,r0"}, 4},
      {"neg: +0.0 minus top", {0x62}, 7, {"\tmov\tr0,#0", "\tmov\tr1,r8", "\tbl\t__subsf3", "\tmov\tr8,r0"}, 7},
  };
  for (const auto& c : cases) test::expect_generator(c);
}

// Left value in r(d+2), top in r(d+1).
TEST(FloatingPoint, ArithmeticFamilies) {
  // At depth 6 the left value is in r8 and the top in r7; the result lands in r8 at depth 7. A
  // converted top comes back in r0, the left argument's place, so sub, mul and div move it to r1
  // before loading r0. Add skips that move, since its arguments may be swapped.
  const GeneratorCase cases[] = {
      {"add", {0x56}, 6, {"\tmov\tr0,r8", "\tmov\tr1,r7", "\tbl\t__addsf3", "\tmov\tr8,r0"}, 7},
      {"sub", {0x59}, 6, {"\tmov\tr0,r8", "\tmov\tr1,r7", "\tbl\t__subsf3", "\tmov\tr8,r0"}, 7},
      {"mul", {0x5c}, 6, {"\tmov\tr0,r8", "\tmov\tr1,r7", "\tbl\t__mulsf3", "\tmov\tr8,r0"}, 7},
      {"div", {0x5f}, 3, {"\tmov\tr0,r5", "\tmov\tr1,r4", "\tbl\t__divsf3", "\tmov\tr5,r0"}, 4},
      {"add float+int: converted top is the first argument", {0x57}, 6,
       {"\tmov\tr0,r7", "\tbl\t__floatsisf", "\tmov\tr1,r8", "\tbl\t__addsf3", "\tmov\tr8,r0"}, 7},
      {"sub float-int: left minus converted top", {0x5a}, 6,
       {"\tmov\tr0,r7", "\tbl\t__floatsisf", "\tmov\tr1,r0", "\tmov\tr0,r8", "\tbl\t__subsf3", "\tmov\tr8,r0"}, 7},
      {"mul float*int", {0x5d}, 6,
       {"\tmov\tr0,r7", "\tbl\t__floatsisf", "\tmov\tr1,r0", "\tmov\tr0,r8", "\tbl\t__mulsf3", "\tmov\tr8,r0"}, 7},
      {"div float/int", {0x60}, 6,
       {"\tmov\tr0,r7", "\tbl\t__floatsisf", "\tmov\tr1,r0", "\tmov\tr0,r8", "\tbl\t__divsf3", "\tmov\tr8,r0"}, 7},
      {"add int+float", {0x58}, 6,
       {"\tmov\tr0,r8", "\tbl\t__floatsisf", "\tmov\tr1,r7", "\tbl\t__addsf3", "\tmov\tr8,r0"}, 7},
      {"sub int-float", {0x5b}, 6,
       {"\tmov\tr0,r8", "\tbl\t__floatsisf", "\tmov\tr1,r7", "\tbl\t__subsf3", "\tmov\tr8,r0"}, 7},
      {"mul int*float", {0x5e}, 6,
       {"\tmov\tr0,r8", "\tbl\t__floatsisf", "\tmov\tr1,r7", "\tbl\t__mulsf3", "\tmov\tr8,r0"}, 7},
      {"div int/float", {0x61}, 5,
       {"\tmov\tr0,r7", "\tbl\t__floatsisf", "\tmov\tr1,r6", "\tbl\t__divsf3", "\tmov\tr7,r0"}, 6},
  };
  for (const auto& c : cases) test::expect_generator(c);
}

// A third op order: lt gt eq ne le ge; the routine's answer is tested against 0.
TEST(FloatingPoint, Comparisons) {
  struct Row {
    uint8_t op;
    const char* routine;
    const char* holds;
    const char* fails;
  };
  const Row rows[] = {
      {0x63, "__ltsf2", "lt", "ge"}, {0x64, "__gtsf2", "gt", "le"}, {0x65, "__eqsf2", "eq", "ne"},
      {0x66, "__nesf2", "ne", "eq"}, {0x67, "__lesf2", "le", "gt"}, {0x68, "__gesf2", "ge", "lt"},
  };
  for (const auto& row : rows) {
    // Copied into std::string because two C strings can't be joined with +.
    std::string routine = row.routine, holds = row.holds, fails = row.fails;
    // The two conditions are opposites, so exactly one of the last two instructions runs. For
    // 0x63, mvnlt writes -1 to r8 when the answer is below 0 and movge writes 0 otherwise.
    test::expect_generator({row.routine,
                            {row.op},
                            6,
                            {"\tmov\tr0,r8", "\tmov\tr1,r7", "\tbl\t" + routine, "\tcmp\tr0,#0",
                             "\tmvn" + holds + "\tr8,#0", "\tmov" + fails + "\tr8,#0"},
                            7});
  }
}

TEST(FloatingPoint, BitOperationsOnTheTop) {
  // The short is stored as a word and its low half read back with sign extension, so 0x18000
  // becomes 0xffff8000. The byte form zero-extends: 0x1ff becomes 0xff.
  const GeneratorCase cases[] = {
      {"abs clears bit 31", {0x69}, 5, {"\tbic\tr6,r6,#0x80000000"}, 5},
      {"narrow byte", {0x6c}, 7, {"\tand\tr8,r8,#0xff"}, 7},
      {"narrow short through the scratch word", {0x6d}, 7, {"\tstr\tr8,[r9,#0x24]", "\tldrsh\tr8,[r9,#0x24]"}, 7},
  };
  for (const auto& c : cases) test::expect_generator(c);
}

}  // namespace
}  // namespace kivro
