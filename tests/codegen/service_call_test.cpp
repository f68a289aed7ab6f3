#include <gtest/gtest.h>

#include "support/test_support.h"

namespace kivro {

TEST(ServiceCall, SlotAddressAndResultPush) {
  auto run = test::run_op({0x85, 0x01}, 8);
  EXPECT_EQ(test::lines_of(run.text),
            (std::vector<std::string>{"C30:", "\tmov\tlr,pc", "\tldr\tpc,[r9,#0x114]", "\tmov\tr8,r0"}));
  EXPECT_EQ(run.reg_depth, 7);
  EXPECT_EQ(run.consumed, 1u);
  auto discarded = test::run_op({0xff, 0x72}, 8);
  EXPECT_EQ(test::lines_of(discarded.text),
            (std::vector<std::string>{"C30:", "\tmov\tlr,pc", "\tldr\tpc,[r9,#0x2fc]"}));
  EXPECT_EQ(discarded.reg_depth, 8);
}

}  // namespace kivro
