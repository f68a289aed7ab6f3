/*
 * Pins the ARM text that comparison and logical ops turn into, first for single ops and then for a
 * small translated program. The tables give the op bytes, the free-register depth before, the
 * expected lines and the depth after. The stack grows down from r8, so the top entry sits in the
 * register numbered depth plus one. True is all ones, false is zero.
 */
#include <gtest/gtest.h>

#include "bytecode/program_builder.h"
#include "opcodes/opcodes.h"
#include "op_case.h"

namespace kivro {
namespace {

using test::GeneratorCase;

TEST(Comparisons, RegisterFormLeftAgainstTop) {
  // At depth 4 the top entry is r5 and the left operand r6; the result replaces r6 and the depth
  // rises to 5. Neither conditional move sets flags, so both still see the outcome of the compare.
  const GeneratorCase cases[] = {
      {"eq", {0x2f}, 4, {"\tcmp\tr6,r5", "\tmvneq\tr6,#0", "\tmovne\tr6,#0"}, 5},
      {"ne", {0x30}, 6, {"\tcmp\tr8,r7", "\tmvnne\tr8,#0", "\tmoveq\tr8,#0"}, 7},
      {"le", {0x31}, 6, {"\tcmp\tr8,r7", "\tmvnle\tr8,#0", "\tmovgt\tr8,#0"}, 7},
      {"ge", {0x32}, 6, {"\tcmp\tr8,r7", "\tmvnge\tr8,#0", "\tmovlt\tr8,#0"}, 7},
      {"gt", {0x33}, 6, {"\tcmp\tr8,r7", "\tmvngt\tr8,#0", "\tmovle\tr8,#0"}, 7},
      {"lt", {0x34}, 6, {"\tcmp\tr8,r7", "\tmvnlt\tr8,#0", "\tmovge\tr8,#0"}, 7},
  };
  for (const auto& c : cases) test::expect_generator(c);
}

// The immediate family binds its op values in another order: eq ne gt lt ge le.
TEST(Comparisons, ImmediateFormOrderAndFit) {
  // The operand is a signed little-endian half, so ff ff becomes 0xffffffff. 0x101 spans nine
  // bits, too wide for an immediate, and goes through r0.
  const GeneratorCase cases[] = {
      {"eq 0", {0x4c, 0x00, 0x00}, 7, {"\tcmp\tr8,#0x0", "\tmvneq\tr8,#0", "\tmovne\tr8,#0"}, 7},
      {"ne 255", {0x4d, 0xff, 0x00}, 7, {"\tcmp\tr8,#0xff", "\tmvnne\tr8,#0", "\tmoveq\tr8,#0"}, 7},
      {"gt 100", {0x4e, 0x64, 0x00}, 7, {"\tcmp\tr8,#0x64", "\tmvngt\tr8,#0", "\tmovle\tr8,#0"}, 7},
      {"lt -1", {0x4f, 0xff, 0xff}, 7,
       {"\tldr\tr0,=0xffffffff", "\tcmp\tr8,r0", "\tmvnlt\tr8,#0", "\tmovge\tr8,#0"}, 7},
      {"ge 256 fits", {0x50, 0x00, 0x01}, 5, {"\tcmp\tr6,#0x100", "\tmvnge\tr6,#0", "\tmovlt\tr6,#0"}, 5},
      {"le 257", {0x51, 0x01, 0x01}, 7,
       {"\tldr\tr0,=0x101", "\tcmp\tr8,r0", "\tmvnle\tr8,#0", "\tmovgt\tr8,#0"}, 7},
      {"eq -256: no compare-negative form", {0x4c, 0x00, 0xff}, 7,
       {"\tldr\tr0,=0xffffff00", "\tcmp\tr8,r0", "\tmvneq\tr8,#0", "\tmovne\tr8,#0"}, 7},
  };
  for (const auto& c : cases) test::expect_generator(c);
}

TEST(Comparisons, LogicalOrAndNot) {
  // Or needs no line for false, because orrs already leaves zero when both operands are zero.
  const GeneratorCase cases[] = {
      {"or", {0x28}, 4, {"\torrs\tr6,r6,r5", "\tmvnne\tr6,#0"}, 5},
      {"not", {0x29}, 7, {"\ttst\tr8,r8", "\tmvneq\tr8,#0", "\tmovne\tr8,#0"}, 7},
  };
  for (const auto& c : cases) test::expect_generator(c);
}

TEST(Comparisons, LogicalAndTakesOneLabel) {
  auto run = test::run_op({0x27}, 6, 5);
  ASSERT_TRUE(run.ok);
  // A zero r8 is itself the false result, so the branch can skip the rest without a move.
  EXPECT_EQ(test::lines_of(run.text),
            (std::vector<std::string>{"\ttst\tr8,r8", "\tbeq\t.Lland5", "\ttst\tr7,r7", "\tmvnne\tr8,#0",
                                      "\tmoveq\tr8,#0", ".Lland5:"}));
  EXPECT_EQ(run.label_counter, 6);
  EXPECT_EQ(run.reg_depth, 7);
  EXPECT_EQ(run.consumed, 1u);
}

// Two logical ands in one run: the first local label of a run is 1, the next 2.
TEST(Comparisons, LogicalAndLabelsRiseThroughARun) {
  ProgramBuilder program;
  program.end();  // empty initialisation segment
  program.service(1).service(2).service(3);  // three results on the stack
  program.op(OP_LOGICAL_AND).op(OP_LOGICAL_AND).op(OP_CLEAR_STACK).end();
  auto translation = test::translate_in_memory(program.build());
  ASSERT_TRUE(translation.ok);
  EXPECT_NE(translation.text.find("\tbeq\t.Lland1\n"), std::string::npos);
  EXPECT_NE(translation.text.find("\n.Lland1:\n"), std::string::npos);
  EXPECT_NE(translation.text.find("\tbeq\t.Lland2\n"), std::string::npos);
  EXPECT_NE(translation.text.find("\n.Lland2:"), std::string::npos);
  EXPECT_EQ(translation.label_counter, 3);
}

}  // namespace
}  // namespace kivro
