/*
 * Checks at their boundaries the predicates that tell whether a constant fits an ARM instruction's
 * immediate or offset field.
 */
#include <gtest/gtest.h>

#include "codegen/translator.h"

namespace kivro {

// A value fits if it is eight bits rotated by an even amount: 0x3fc is 0xff moved by two, while
// 0x1fe would need a move by one.
TEST(FitTests, RotatedImmediate) {
  struct Case {
    uint32_t value;
    bool fits;
  } cases[] = {{0, true},           {0xff, true},        {0x100, true},        {0x102, false},
               {0xff000000, true},  {0xf000000f, true},  {0x3fc, true},        {0x1fe, false},
               {0x1ff, false},      {0x101, false},      {0x80000000, true},   {0xffffffff, false},
               {0xc000003f, true},  {0x1000, true},      {0x1001, false}};
  for (auto c : cases) EXPECT_EQ(fits_rotated_imm8(c.value), c.fits) << std::hex << c.value;
}

// The complement may fit instead: ~0xfffffeff is 0x100, but ~0xffff8000 is 0x7fff, fifteen bits
// wide.
TEST(FitTests, MoveImmediateAcceptsComplements) {
  EXPECT_TRUE(fits_mov_imm(0xffffffff));
  EXPECT_TRUE(fits_mov_imm(0xfffffeff));
  EXPECT_TRUE(fits_mov_imm(0xffffff80));
  EXPECT_FALSE(fits_mov_imm(0x12345678));
  EXPECT_FALSE(fits_mov_imm(0xffff8000));
}

TEST(FitTests, OffsetRanges) {
  EXPECT_TRUE(fits_offset12(4095));
  EXPECT_FALSE(fits_offset12(4096));
  EXPECT_TRUE(fits_offset8(255));
  EXPECT_FALSE(fits_offset8(256));
}

}  // namespace kivro
