// The two walks over the byte-code, the dispatch of service ops and the
// evaluation stack bounds, translated in memory.
#include <gtest/gtest.h>

#include "bytecode/program_builder.h"
#include "support/test_support.h"

namespace kivro {
namespace {

using test::translate_in_memory;

// What precedes the code of the first op. It has no final newline because each op label brings its
// own in front.
const std::string kPrologue = "\t.text\n\n\t.align\t2\n\t.global\tmain\nmain:";

}  // namespace

TEST(Walks, ZeroOpBytesEndBothWalks) {
  auto t = translate_in_memory(ProgramBuilder().end().end().raw({0x81}).build());
  ASSERT_TRUE(t.ok);
  EXPECT_EQ(t.text, kPrologue + "\n");
  // The header fills 16 bytes and each walk consumes one zero byte, which gives 18; the 0x81
  // behind them is not translated.
  EXPECT_EQ(t.cursor, 18u);
  EXPECT_EQ(t.label_counter, 1);
}

// No op follows the header, so both walks have to end on the zero bytes behind the image.
TEST(Walks, AHeaderOnlyFileStopsAtTheZeroedMargin) {
  auto t = translate_in_memory(valid_header());
  ASSERT_TRUE(t.ok);
  EXPECT_EQ(t.text, kPrologue + "\n");
}

TEST(Walks, AJumpEndsTheInitialisationSegment) {
  ProgramBuilder b;
  auto target = b.label();
  b.op(OP_JUMP, {target}).bind(target).service(1).op(OP_CLEAR_STACK).service(2).end();
  auto t = translate_in_memory(b.build());
  ASSERT_TRUE(t.ok);
  // The main walk starts right behind the jump's operands with an empty stack.
  EXPECT_EQ(t.text, kPrologue +
                        "\nC10:\n\tb\tC14\n\t.ltorg"
                        "\nC14:\n\tmov\tlr,pc\n\tldr\tpc,[r9,#0x104]"
                        "\nC16:\n\tmov\tlr,pc\n\tldr\tpc,[r9,#0x108]\n\tmov\tr8,r0\n");
  // The first result is discarded by clear_stack, the second stays in r8. The stack grows
  // downwards, so r7 is the next free register.
  EXPECT_EQ(t.reg_depth, 7);
}

// The entry's code appears once, with its alignment and label C11: the first walk stops in front
// of func_enter without consuming it, and the main walk begins there.
TEST(Walks, AFunctionEntryIsLeftToTheMainWalk) {
  ProgramBuilder b;
  b.op(OP_CALL_SERVICE_13).op(OP_FUNC_ENTER, {0x10u}).op(OP_RETURN).end();
  auto t = translate_in_memory(b.build());
  ASSERT_TRUE(t.ok);
  EXPECT_EQ(t.text, kPrologue +
                        "\nC10:\n\tmov\tr0,#0\n\tldr\tr12,[r9,#0x20]\n\tstr\tr0,[r12,#8]\n\tmov\tlr,pc"
                        "\n\tldr\tpc,[r9,#0x134]"
                        "\n\n\t.align\t2\nC11:\n\tstmfd\tsp!,{lr}\n\tldr\tr0,[r9,#0x20]\n\tstr\tr10,[r0,#4]"
                        "\n\tmov\tr10,r0\n\tadd\tr0,r10,#0x10\n\tstr\tr0,[r9,#0x20]\n\tsub\tr11,r10,r9"
                        "\nC16:\n\tstr\tr10,[r9,#0x20]\n\tldr\tr10,[r10,#4]\n\tsub\tr11,r10,r9"
                        "\n\tldmfd\tsp!,{pc}\n\t.ltorg\n");
}

TEST(Walks, OperandBytesNeverEndTheSegment) {
  // A conditional branch whose target bytes are 0x3b 0x3e 0x00, then a jump.
  ProgramBuilder b;
  // The three target bytes must be skipped together with their op. Read as an op, the 0x00 among
  // them would end the walk before the jump. The labels show the step: 0x10 + 1 + 3 = 0x14.
  b.op(OP_JUMP_IF_ZERO, {0x003e3bu}).op(OP_JUMP, {0x3e3bu}).service(3).op(OP_CLEAR_STACK).end();
  auto t = translate_in_memory(b.build());
  ASSERT_TRUE(t.ok);
  EXPECT_EQ(t.text, kPrologue +
                        "\nC10:\n\tbeq\tC3e3b\nC14:\n\tb\tC3e3b\n\t.ltorg"
                        "\nC18:\n\tmov\tlr,pc\n\tldr\tpc,[r9,#0x10c]\n");
}

// A service's slot lies at 0x100 + 4 * number from r9: 5 gives 0x114, 0 gives 0x100 and 127 gives
// 0x2fc. The leading end op closes the initialisation segment, so the services belong to the main
// walk and the first label is C11.
TEST(Walks, ServiceOpsUseTheSlotOfTheirLowSevenBits) {
  ProgramBuilder b;
  b.end().service(5).op(OP_CLEAR_STACK).service(0).op(OP_CLEAR_STACK).service(127).op(OP_CLEAR_STACK).end();
  auto t = translate_in_memory(b.build());
  ASSERT_TRUE(t.ok);
  // C13 comes next, without a C12: the clear_stack is taken together with its service, whose
  // result is then not moved to a register.
  EXPECT_NE(t.text.find("\nC11:\n\tmov\tlr,pc\n\tldr\tpc,[r9,#0x114]\nC13:"), std::string::npos) << t.text;
  EXPECT_NE(t.text.find("[r9,#0x100]"), std::string::npos);
  EXPECT_NE(t.text.find("[r9,#0x2fc]"), std::string::npos);
}

TEST(Walks, TheUnsupportedOpStopsTheTranslation) {
  ProgramBuilder b;
  b.end().service(1).op(OP_CLEAR_STACK).raw({0x0a, 0x81}).end();
  auto t = translate_in_memory(b.build());
  EXPECT_FALSE(t.ok);
  // Text written before the failure stays. The op at 0x13 gets no label, the service behind it no
  // code, and the closing newline of a finished translation is missing.
  EXPECT_EQ(t.text, kPrologue + "\nC11:\n\tmov\tlr,pc\n\tldr\tpc,[r9,#0x104]");
}

// The evaluation stack holds eight entries, from r8 at the bottom to r1. A translation must fail
// when an op needs a ninth register or an entry that isn't there, or when the initialisation
// segment leaves a result on the stack.
TEST(StackBounds, EveryTemplateStaysWithinR1ToR8) {
  struct Case {
    const char* what;
    ProgramBuilder program;
    bool ok;
  };
  // n services in the main walk, with the last result discarded by the clear_stack right behind
  // it. The depth reached is therefore n - 1: pushes(9) fills r8 to r1, and pushes(10) needs one
  // register more.
  auto pushes = [](int n) {
    ProgramBuilder b;
    b.end();
    for (int i = 0; i < n; ++i) b.service(1);
    return b.op(OP_CLEAR_STACK).end();
  };
  Case cases[] = {
      {"eight entries", pushes(9), true},  // the last result is discarded
      {"a ninth entry", pushes(10), false},
      {"argument store on an empty stack", ProgramBuilder().end().op(OP_STORE_ARG, {4u}).end(), false},
      {"test on an empty stack", ProgramBuilder().end().op(OP_TEST).end(), false},
      {"push in the initialisation segment",
       ProgramBuilder().service(1).op(OP_JUMP, {0x20u}).end(), false},
      {"discarded result in the initialisation segment",
       ProgramBuilder().service(1).op(OP_CLEAR_STACK).service(2).op(OP_CLEAR_STACK).end().end(), true},
      {"push after the segment emptied the stack",
       ProgramBuilder().op(OP_CLEAR_STACK).service(1).op(OP_TEST).end().end(), true},
      {"call result at the last free register",
       [] {
         // Seven results fill r8 to r2, so the call's result still finds r1.
         ProgramBuilder b = ProgramBuilder().end();
         for (int i = 0; i < 7; ++i) b.service(1);
         return b.op(OP_CALL, {0x10u}).op(OP_TEST).end();
       }(),
       true},
      {"call result past the last free register",
       [] {
         // Eight results fill r8 to r1 and leave no register for the call's result, which the test
         // op needs.
         ProgramBuilder b = ProgramBuilder().end();
         for (int i = 0; i < 8; ++i) b.service(1);
         return b.op(OP_CALL, {0x10u}).op(OP_TEST).end();
       }(),
       false},
      {"call with a discarded result on a full stack",
       [] {
         // The stack is just as full here, but the clear_stack right behind the call discards its
         // result, so no ninth register is needed.
         ProgramBuilder b = ProgramBuilder().end();
         for (int i = 0; i < 8; ++i) b.service(1);
         return b.op(OP_CALL, {0x10u}).raw({OP_CLEAR_STACK}).end();
       }(),
       true},
  };
  for (Case& c : cases) EXPECT_EQ(translate_in_memory(c.program.build()).ok, c.ok) << c.what;
}

}  // namespace kivro
