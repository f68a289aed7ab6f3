// Pool islands keep every literal load within reach of a pool.
#include <gtest/gtest.h>

#include "bytecode/program_builder.h"
#include "support/test_support.h"

namespace kivro {
namespace {

// A function whose entry loads its frame size from the pool, then `calls`
// discarded service calls (two instructions each), with a conditional
// branch every `branch_every` calls.
std::vector<uint8_t> long_function(int calls, int branch_every = 0) {
  ProgramBuilder b;
  auto entry = b.label();
  b.op(OP_JUMP, {entry}).bind(entry).op(OP_FUNC_ENTER, {0x102u});
  for (int i = 0; i < calls; ++i) {
    if (branch_every && i % branch_every == 0) {
      b.service(2).op(OP_TEST).op(OP_JUMP_IF_ZERO, {entry});
    }
    b.service(1).op(OP_CLEAR_STACK);
  }
  return b.op(OP_RETURN).end().build();
}

size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

}  // namespace

TEST(LiteralPools, NoIslandWhileEveryLoadReachesAPool) {
  auto t = test::translate_in_memory(long_function(400));
  ASSERT_TRUE(t.ok);
  EXPECT_EQ(count(t.text, "\t.ltorg"), 2u);  // behind the jump and the return
}

TEST(LiteralPools, IslandsKeepLongFunctionsAssemblable) {
  auto t = test::translate_in_memory(long_function(3000, 7));
  ASSERT_TRUE(t.ok);
  EXPECT_GT(count(t.text, "\t.ltorg"), 2u);
  // Islands stand neither before a test nor between a test and its branch.
  auto lines = test::lines_of(t.text);
  for (size_t i = 0; i + 3 < lines.size(); ++i) {
    if (lines[i + 1] != "\t.ltorg" || !lines[i].starts_with("\tb\t.L")) continue;
    EXPECT_EQ(lines[i + 2], lines[i].substr(3) + ":");
    EXPECT_NE(lines[i + 3], "\tmovs\tr8,r8");
    EXPECT_NE(lines[i - 1], "\tmovs\tr8,r8");
  }
  KIVRO_REQUIRE_TOOL("arm-none-eabi-as");
  auto assembled = test::assemble(t.text);
  EXPECT_TRUE(assembled.ok) << assembled.messages;
  EXPECT_EQ(assembled.messages, "");
}

}  // namespace kivro
