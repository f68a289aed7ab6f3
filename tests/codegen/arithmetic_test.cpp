/*
 * Checks the ARM assembly text expected for arithmetic bytecodes, first with both operands on the
 * register stack, then with a 16-bit immediate. A row gives a label, the instruction bytes, the
 * depth d before, the expected lines and the depth after; test::expect_generator takes the rows
 * one at a time. The top of the stack is in r(d+1), so d rises by one when two values become one
 * and stays put when the top is changed in place. Immediates are stored low byte first, and r0
 * serves as scratch outside the stack.
 */
#include <gtest/gtest.h>

#include "op_case.h"

namespace kivro {
namespace {

using test::GeneratorCase;

// Left value in r(d+2), top in r(d+1); the result replaces the left value.
TEST(Arithmetic, RegisterOps) {
  // At d = 6 the left value is in r8 and the top in r7; the result lands in r8, which is the top
  // again at d = 7. neg and not have one operand, so d stays and they work on r(d+1).
  const GeneratorCase cases[] = {
      {"add", {0x21}, 6, {"\tadd\tr8,r8,r7"}, 7},
      {"sub: left minus top", {0x22}, 6, {"\tsub\tr8,r8,r7"}, 7},
      {"and", {0x23}, 6, {"\tand\tr8,r8,r7"}, 7},
      {"or", {0x24}, 6, {"\torr\tr8,r8,r7"}, 7},
      {"xor", {0x26}, 6, {"\teor\tr8,r8,r7"}, 7},
      {"mul: top is the first source", {0x2a}, 6, {"\tmul\tr8,r7,r8"}, 7},
      {"shl: left shifted by top", {0x2d}, 6, {"\tmov\tr8,r8,lsl r7"}, 7},
      {"shr: logical", {0x2e}, 6, {"\tmov\tr8,r8,lsr r7"}, 7},
      {"full stack: top in r1", {0x21}, 0, {"\tadd\tr2,r2,r1"}, 1},
      {"neg: 0 minus top", {0x1c}, 7, {"\trsb\tr8,r8,#0"}, 7},
      {"not", {0x25}, 5, {"\tmvn\tr6,r6"}, 5},
      {"div", {0x2b}, 5, {"\tmov\tr0,r7", "\tmov\tr1,r6", "\tbl\t__divsi3", "\tmov\tr7,r0"}, 6},
      {"mod", {0x2c}, 6, {"\tmov\tr0,r8", "\tmov\tr1,r7", "\tbl\t__modsi3", "\tmov\tr8,r0"}, 7},
  };
  for (const auto& c : cases) test::expect_generator(c);
}

// Add and subtract take "#0x.." only when the sign-extended operand fits the
// rotated 8-bit form; never the complement, never the other op.
TEST(Arithmetic, AddSubImmediateFit) {
  // ARM rotates an 8-bit immediate by even amounts only: 0x3fc0 is 0xff shifted by 6 and fits,
  // 0x7f80 is 0xff shifted by 7 and doesn't. A value that doesn't fit is loaded into r0 first.
  const GeneratorCase cases[] = {
      {"0 fits", {0x45, 0x00, 0x00}, 7, {"\tadd\tr8,r8,#0x0"}, 7},
      {"16", {0x45, 0x10, 0x00}, 7, {"\tadd\tr8,r8,#0x10"}, 7},
      {"255", {0x45, 0xff, 0x00}, 7, {"\tadd\tr8,r8,#0xff"}, 7},
      {"256 rotates", {0x45, 0x00, 0x01}, 7, {"\tadd\tr8,r8,#0x100"}, 7},
      {"257 does not fit", {0x46, 0x01, 0x01}, 7, {"\tldr\tr0,=0x101", "\tsub\tr8,r8,r0"}, 7},
      {"0x3fc0: 0xff at an even rotation", {0x45, 0xc0, 0x3f}, 7, {"\tadd\tr8,r8,#0x3fc0"}, 7},
      {"0x7f80: 0xff at an odd rotation", {0x45, 0x80, 0x7f}, 7, {"\tldr\tr0,=0x7f80", "\tadd\tr8,r8,r0"}, 7},
      {"-4 is sign-extended", {0x45, 0xfc, 0xff}, 7, {"\tldr\tr0,=0xfffffffc", "\tadd\tr8,r8,r0"}, 7},
      {"-256: its complement 0xff would fit", {0x46, 0x00, 0xff}, 7,
       {"\tldr\tr0,=0xffffff00", "\tsub\tr8,r8,r0"}, 7},
      {"-32768", {0x45, 0x00, 0x80}, 4, {"\tldr\tr0,=0xffff8000", "\tadd\tr5,r5,r0"}, 4},
  };
  for (const auto& c : cases) test::expect_generator(c);
}

// Only 0 and 1 are special, judged on the whole operand; other factors are loaded into r0, even 8,
// which would fit an immediate. r0 comes first in mul because older ARM cores need the destination
// to differ from the first source.
TEST(Arithmetic, MultiplyImmediate) {
  const GeneratorCase cases[] = {
      {"1 emits nothing", {0x47, 0x01, 0x00}, 7, {}, 7},
      {"0 clears", {0x47, 0x00, 0x00}, 7, {"\tmov\tr8,#0"}, 7},
      {"8: no shift for a power of two", {0x47, 0x08, 0x00}, 7, {"\tldr\tr0,=0x8", "\tmul\tr8,r0,r8"}, 7},
      {"256: no fit test", {0x47, 0x00, 0x01}, 6, {"\tldr\tr0,=0x100", "\tmul\tr7,r0,r7"}, 6},
      {"-1", {0x47, 0xff, 0xff}, 7, {"\tldr\tr0,=0xffffffff", "\tmul\tr8,r0,r8"}, 7},
      {"257: only its low byte is 1", {0x47, 0x01, 0x01}, 7, {"\tldr\tr0,=0x101", "\tmul\tr8,r0,r8"}, 7},
  };
  for (const auto& c : cases) test::expect_generator(c);
}

// The divisor goes to r1 first; a zero divisor is passed on unchecked.
TEST(Arithmetic, DivideByImmediate) {
  // The fit rule picks the load: 256 is a mov, while 257 and the sign-extended -1 need ldr.
  const GeneratorCase cases[] = {
      {"div 3", {0x48, 0x03, 0x00}, 7, {"\tmov\tr1,#0x3", "\tmov\tr0,r8", "\tbl\t__divsi3", "\tmov\tr8,r0"}, 7},
      {"div 0", {0x48, 0x00, 0x00}, 7, {"\tmov\tr1,#0x0", "\tmov\tr0,r8", "\tbl\t__divsi3", "\tmov\tr8,r0"}, 7},
      {"div 257", {0x48, 0x01, 0x01}, 6,
       {"\tldr\tr1,=0x101", "\tmov\tr0,r7", "\tbl\t__divsi3", "\tmov\tr7,r0"}, 6},
      {"mod -1", {0x49, 0xff, 0xff}, 7,
       {"\tldr\tr1,=0xffffffff", "\tmov\tr0,r8", "\tbl\t__modsi3", "\tmov\tr8,r0"}, 7},
      {"mod 256", {0x49, 0x00, 0x01}, 7, {"\tmov\tr1,#0x100", "\tmov\tr0,r8", "\tbl\t__modsi3", "\tmov\tr8,r0"}, 7},
  };
  for (const auto& c : cases) test::expect_generator(c);
}

// Counts are unsigned: 32 and more clear the register, 0 emits nothing.
TEST(Arithmetic, ShiftByImmediate) {
  // 256 has a zero low byte, so testing that byte alone would take it for a shift by 0; 32768 read
  // as signed would pass a "less than 32" test.
  const GeneratorCase cases[] = {
      {"shl 0", {0x4a, 0x00, 0x00}, 7, {}, 7},
      {"shl 1", {0x4a, 0x01, 0x00}, 7, {"\tmov\tr8,r8,lsl #1"}, 7},
      {"shl 4", {0x4a, 0x04, 0x00}, 7, {"\tmov\tr8,r8,lsl #4"}, 7},
      {"shl 31", {0x4a, 0x1f, 0x00}, 7, {"\tmov\tr8,r8,lsl #31"}, 7},
      {"shl 32", {0x4a, 0x20, 0x00}, 7, {"\tmov\tr8,#0"}, 7},
      {"shl 65535", {0x4a, 0xff, 0xff}, 7, {"\tmov\tr8,#0"}, 7},
      {"shl 256: high byte counts", {0x4a, 0x00, 0x01}, 7, {"\tmov\tr8,#0"}, 7},
      {"shr 0", {0x4b, 0x00, 0x00}, 3, {}, 3},
      {"shr 31", {0x4b, 0x1f, 0x00}, 7, {"\tmov\tr8,r8,lsr #31"}, 7},
      {"shr 32", {0x4b, 0x20, 0x00}, 7, {"\tmov\tr8,#0"}, 7},
      {"shr 32768 is not negative", {0x4b, 0x00, 0x80}, 7, {"\tmov\tr8,#0"}, 7},
      {"shr 65535", {0x4b, 0xff, 0xff}, 3, {"\tmov\tr4,#0"}, 3},
  };
  for (const auto& c : cases) test::expect_generator(c);
}

}  // namespace
}  // namespace kivro
