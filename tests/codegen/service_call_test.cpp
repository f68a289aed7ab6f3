// Calls of runtime services through the service table.
#include <gtest/gtest.h>

#include "op_case.h"

namespace kivro {

using test::expect_op;
using test::OpCase;

TEST(ServiceCall, SlotAddressAndResultPush) {
  // Op 0x80+n calls through the word at r9+0x100+4n, so slot 127 gives 0x2fc. mov lr,pc yields the
  // address just after the ldr, so the two must stay adjacent. A following 0x72 suppresses the
  // push but is not consumed.
  OpCase cases[] = {
      {"slot 5 pushes its result", {0x85, 0x01}, 8,
       {"C30:", "\tmov\tlr,pc", "\tldr\tpc,[r9,#0x114]", "\tmov\tr8,r0"}, 7, 1},
      {"slot 0", {0x80, 0x01}, 3, {"C30:", "\tmov\tlr,pc", "\tldr\tpc,[r9,#0x100]", "\tmov\tr3,r0"}, 2, 1},
      {"slot 127, result discarded", {0xff, 0x72}, 8, {"C30:", "\tmov\tlr,pc", "\tldr\tpc,[r9,#0x2fc]"}, 8, 1},
      // No register is saved around a service call.
      {"full stack, discarded", {0x81, 0x72}, 0, {"C30:", "\tmov\tlr,pc", "\tldr\tpc,[r9,#0x104]"}, 0, 1},
  };
  for (const OpCase& c : cases) expect_op(c);
}

// Op 0x40 uses slot 13, at 0x100+52 = 0x134. The store goes through r0 and r12, which hold no
// stack entries, so it works at depth 0 too.
TEST(ServiceCall, Service13ClearsFrameTopPlus8AndNeverPushes) {
  const std::vector<std::string> lines = {"C30:",          "\tmov\tr0,#0",        "\tldr\tr12,[r9,#0x20]",
                                          "\tstr\tr0,[r12,#8]", "\tmov\tlr,pc", "\tldr\tpc,[r9,#0x134]"};
  // The depth stays the same whichever byte comes next, and the last call gives no next byte at
  // all.
  expect_op({"next op not clear-stack", {0x40, 0x01}, 8, lines, 8, 1});
  expect_op({"next op clear-stack", {0x40, 0x72}, 5, lines, 5, 1});
  expect_op({"full stack", {0x40}, 0, lines, 0, 1});
}

}  // namespace kivro
