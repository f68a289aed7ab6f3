// Which op values translate, the local-label numbering shared across
// families, and that every integer, comparison and float op assembles.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>

#include "bytecode/program_builder.h"
#include "codegen/dispatch.h"
#include "codegen/generators.h"
#include "opcodes/opcodes.h"
#include "support/test_support.h"
#include "text/messages.h"

namespace kivro {
namespace {

std::set<int> unsupported_values() {
  std::set<int> values{0x00, 0x0a, 0x0b, 0x0c, 0x14, 0x15, 0x16, 0x1a, 0x1b, 0x1d, 0x1e,
                       0x1f, 0x20, 0x35, 0x37, 0x3a, 0x42, 0x43, 0x44, 0x6a, 0x6b};
  for (int op = 0x73; op <= 0x7f; ++op) values.insert(op);
  return values;
}

std::string unsupported_message(int op, int offset) {
  char text[128];
  snprintf(text, sizeof text, msg::kUnsupportedOp.gbk, op, offset);
  return text;
}

TEST(OpCoverage, ExactlyTheUnlistedValuesAreUnsupported) {
  const std::set<int> unsupported = unsupported_values();
  ASSERT_EQ(unsupported.size(), 34u);
  for (int op = 0; op <= 0xff; ++op) {
    SCOPED_TRACE(testing::Message() << "op 0x" << std::hex << op);
    bool expect_supported = unsupported.count(op) == 0;
    EXPECT_EQ(op_is_supported(static_cast<uint8_t>(op)), expect_supported);

    // Through the dispatcher with two entries on the stack and zero operands.
    auto run = test::run_op({static_cast<uint8_t>(op), 0, 0, 0, 0, 0, 0, 0, 0}, 6);
    if (expect_supported) {
      EXPECT_TRUE(run.ok);
    } else {
      ASSERT_FALSE(run.ok);
      EXPECT_EQ(test::printed(run.failure), unsupported_message(op, 0x30));
      EXPECT_EQ(run.text, "");
    }
  }
}

// ".L" and ".Lland" labels draw on one counter: and, string, and get 1, 2, 3.
TEST(OpCoverage, LocalLabelsShareOneCounter) {
  ProgramBuilder program;
  program.end();  // empty initialisation segment
  program.service(1).service(2).service(3);
  program.op(OP_LOGICAL_AND).op(OP_PUSH_STRING, {std::string("ab")}).op(OP_LOGICAL_AND);
  program.op(OP_CLEAR_STACK).end();
  auto translation = test::translate_in_memory(program.build());
  ASSERT_TRUE(translation.ok);
  const std::string& text = translation.text;
  size_t first_and = text.find("\tbeq\t.Lland1\n");
  size_t string = text.find("\n.L2:");
  size_t second_and = text.find("\tbeq\t.Lland3\n");
  ASSERT_NE(first_and, std::string::npos);
  ASSERT_NE(string, std::string::npos);
  ASSERT_NE(second_and, std::string::npos);
  EXPECT_LT(first_and, string);
  EXPECT_LT(string, second_and);
  EXPECT_EQ(translation.label_counter, 4);
}

// Operand values that reach every form of the immediate ops: fitting and
// pool-loaded constants, negatives, MUL_IMM's 0 and 1, shift counts 0, 1..31
// and 32 and more.
constexpr uint32_t kImmediates[] = {0, 1, 2, 0x1f, 0x20, 0xff, 0x100, 0x101, 0x3fc0, 0x7f80, 0xfffc, 0xff00, 0xffff};

// One program: every op of the arithmetic, comparison and float families with
// each of its operand forms, its operands pushed by service calls.
std::vector<uint8_t> every_family_op() {
  ProgramBuilder program;
  program.end();
  for (auto family : {arithmetic_generators, comparison_generators, float_generators}) {
    for (const GeneratorRow& row : family()) {
      const OpInfo* info = op_info(row.op);
      bool has_immediate = info->operands == std::string("h");
      for (uint32_t v : kImmediates) {
        for (int i = 0; i < info->pops; ++i) program.service(1);
        if (has_immediate)
          program.op(static_cast<Op>(row.op), {v});
        else
          program.op(static_cast<Op>(row.op));
        program.op(OP_CLEAR_STACK);
        if (!has_immediate) break;
      }
    }
  }
  return program.end().build();
}

TEST(OpCoverage, EveryFamilyOpAssembles) {
  auto translation = test::translate_in_memory(every_family_op());
  ASSERT_TRUE(translation.ok);
  KIVRO_REQUIRE_TOOL("arm-none-eabi-as");
  auto assembled = test::assemble(translation.text);
  EXPECT_TRUE(assembled.ok) << assembled.messages;
  EXPECT_EQ(assembled.messages, "");
}

}  // namespace
}  // namespace kivro
