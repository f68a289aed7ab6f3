// Test, branches, calls, function entry and return, argument stores and
// clearing the stack.
#include <gtest/gtest.h>

#include "op_case.h"

namespace kivro {
namespace {

using test::expect_op;
using test::OpCase;
using Lines = std::vector<std::string>;

const Lines kEnterTail = {"\tstr\tr0,[r9,#0x20]", "\tsub\tr11,r10,r9"};

// The word at r9 + 0x20 holds the frame top, which becomes the new r10 once the caller's r10 is
// saved four bytes into the new frame. The frame size lines must leave r10 plus the size in r0,
// since the tail stores r0 as the next frame top.
Lines func_enter_lines(const char* label, Lines frame_size_lines) {
  Lines lines = {"", "\t.align\t2", label, "\tstmfd\tsp!,{lr}", "\tldr\tr0,[r9,#0x20]", "\tstr\tr10,[r0,#4]",
                 "\tmov\tr10,r0"};
  lines.insert(lines.end(), frame_size_lines.begin(), frame_size_lines.end());
  lines.insert(lines.end(), kEnterTail.begin(), kEnterTail.end());
  return lines;
}

// r10 goes back into the frame-top word before it is reloaded; the other way round, the caller's
// frame start would be stored instead. The literal pool sits behind the jump through the popped
// pc, where execution doesn't fall into it.
const Lines kReturnTail = {"\tstr\tr10,[r9,#0x20]", "\tldr\tr10,[r10,#4]", "\tsub\tr11,r10,r9", "\tldmfd\tsp!,{pc}",
                           "\t.ltorg"};

Lines return_lines(Lines result_lines) {
  Lines lines = {"C30:"};
  lines.insert(lines.end(), result_lines.begin(), result_lines.end());
  lines.insert(lines.end(), kReturnTail.begin(), kReturnTail.end());
  return lines;
}

}  // namespace

TEST(ControlFlow, TestAndBranches) {
  // A test reads the top entry and sets the depth to 8, dropping the entries below as well. A pool
  // follows the unconditional jump but not beq, which can fall through.
  OpCase cases[] = {
      {"test empties the whole stack", {0x38, 0x39}, 5, {"\tmovs\tr6,r6"}, 8, 1},
      {"test of one entry", {0x38}, 7, {"\tmovs\tr8,r8"}, 8, 1},
      {"jump if zero", {0x39, 0x34, 0x12, 0x00}, 8, {"C30:", "\tbeq\tC1234"}, 8, 4},
      {"jump if zero keeps the depth", {0x39, 0x10, 0x00, 0x00}, 6, {"C30:", "\tbeq\tC10"}, 6, 4},
      {"jump and its literal pool", {0x3b, 0x34, 0x12, 0x00}, 8, {"C30:", "\tb\tC1234", "\t.ltorg"}, 8, 4},
      {"jump, 24-bit target", {0x3b, 0xff, 0xff, 0xff}, 7, {"C30:", "\tb\tCffffff", "\t.ltorg"}, 7, 4},
  };
  for (const OpCase& c : cases) expect_op(c);
}

TEST(ControlFlow, CallsSaveTheLiveRegistersAndPushTheResult) {
  // At depth 5 the live registers r6-r8 are saved and the result goes to r5. At depth 8 the list
  // would be empty, so the save and restore are left out. A clear-stack byte right behind the call
  // keeps the result from being pushed, but isn't consumed: the call takes 4 bytes either way.
  OpCase cases[] = {
      {"three entries", {0x3d, 0x40, 0x00, 0x00, 0x01}, 5,
       {"C1a2:", "\tstmfd\tsp!,{r6-r8}", "\tbl\tC40", "\tldmfd\tsp!,{r6-r8}", "\tmov\tr5,r0"}, 4, 4, 1, 1, 0x1a2},
      {"result discarded before clear-stack", {0x3d, 0x40, 0x00, 0x00, 0x72}, 5,
       {"C1a2:", "\tstmfd\tsp!,{r6-r8}", "\tbl\tC40", "\tldmfd\tsp!,{r6-r8}"}, 5, 4, 1, 1, 0x1a2},
      {"one entry: single register", {0x3d, 0x40, 0x00, 0x00}, 7,
       {"C30:", "\tstmfd\tsp!,{r8}", "\tbl\tC40", "\tldmfd\tsp!,{r8}", "\tmov\tr7,r0"}, 6, 4},
      {"empty stack", {0x3d, 0x40, 0x00, 0x00}, 8, {"C30:", "\tbl\tC40", "\tmov\tr8,r0"}, 7, 4},
      {"empty stack, discarded", {0x3d, 0x40, 0x00, 0x00, 0x72}, 8, {"C30:", "\tbl\tC40"}, 8, 4},
      {"seven entries", {0x3d, 0x40, 0x00, 0x00}, 1,
       {"C30:", "\tstmfd\tsp!,{r2-r8}", "\tbl\tC40", "\tldmfd\tsp!,{r2-r8}", "\tmov\tr1,r0"}, 0, 4},
      {"full stack, discarded", {0x3d, 0x40, 0x00, 0x00, 0x72}, 0,
       {"C30:", "\tstmfd\tsp!,{r1-r8}", "\tbl\tC40", "\tldmfd\tsp!,{r1-r8}"}, 0, 4},
  };
  for (const OpCase& c : cases) expect_op(c);
}

TEST(ControlFlow, FunctionEntryConsumesAllFourOperandBytes) {
  // An add immediate is a byte rotated by an even amount: 0x104 is 0x41 shifted by 2, but 0x102 is
  // 0x81 shifted by 1 and goes through r1.
  OpCase cases[] = {
      {"frame size 0x10; the fourth byte is ignored", {0x3e, 0x10, 0x00, 0x00, 0x07}, 8,
       func_enter_lines("C50:", {"\tadd\tr0,r10,#0x10"}), 8, 5, 1, 1, 0x50},
      {"frame size 0x102 is not a rotated byte", {0x3e, 0x02, 0x01, 0x00, 0xff}, 8,
       func_enter_lines("C30:", {"\tldr\tr1,=0x102", "\tadd\tr0,r10,r1"}), 8, 5},
      {"frame size 0x104", {0x3e, 0x04, 0x01, 0x00, 0x00}, 8, func_enter_lines("C30:", {"\tadd\tr0,r10,#0x104"}), 8,
       5},
      {"frame size 0", {0x3e, 0x00, 0x00, 0x00, 0x00}, 8, func_enter_lines("C30:", {"\tadd\tr0,r10,#0x0"}), 8, 5},
      // The plain rotated test: a size whose complement fits still needs the literal.
      {"frame size 0xffffff", {0x3e, 0xff, 0xff, 0xff, 0x00}, 8,
       func_enter_lines("C30:", {"\tldr\tr1,=0xffffff", "\tadd\tr0,r10,r1"}), 8, 5},
      {"the depth is left as it was", {0x3e, 0x10, 0x00, 0x00, 0x00}, 6,
       func_enter_lines("C30:", {"\tadd\tr0,r10,#0x10"}), 6, 5},
  };
  for (const OpCase& c : cases) expect_op(c);
}

TEST(ControlFlow, ReturnMovesASingleEntryIntoR0) {
  // Depth 7 means exactly one entry, held in r8. The depth is 8 afterwards in all three cases.
  OpCase cases[] = {
      {"one entry is the result", {0x3f}, 7, return_lines({"\tmov\tr0,r8"}), 8, 1},
      {"empty stack", {0x3f}, 8, return_lines({}), 8, 1},
      {"two entries: no result", {0x3f}, 6, return_lines({}), 8, 1},
  };
  for (const OpCase& c : cases) expect_op(c);
}

TEST(ControlFlow, ArgumentStoreAndClearStack) {
  // The top entry is stored relative to the frame top, where the next function entry places its
  // frame, and is then popped. Clear-stack consumes its opcode alone, leaving the 0x01 behind it.
  OpCase cases[] = {
      {"argument at 0xc", {0x71, 0x0c}, 6, {"\tldr\tr12,[r9,#0x20]", "\tstr\tr7,[r12,#0xc]"}, 7, 2},
      {"argument at 0xff, last entry", {0x71, 0xff}, 7, {"\tldr\tr12,[r9,#0x20]", "\tstr\tr8,[r12,#0xff]"}, 8, 2},
      {"clear stack emits nothing", {0x72, 0x01}, 3, {""}, 8, 1},
  };
  for (const OpCase& c : cases) expect_op(c);
}

}  // namespace kivro
