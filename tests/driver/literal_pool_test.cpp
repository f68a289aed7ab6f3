// Pool islands keep every literal load within reach of a pool.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "bytecode/program_builder.h"
#include "codegen/dispatch.h"
#include "codegen/literal_pool.h"
#include "codegen/translator.h"
#include "postpass/postpass.h"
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

// The fixture: a literal load, a test, then 4 KiB of inline data.
std::vector<uint8_t> load_test_then_data() {
  ProgramBuilder b;
  b.op(OP_FUNC_ENTER, {16u}).op(OP_PUSH_WORD, {0x96b6e974u}).op(OP_TEST);
  b.op(OP_COPY_INLINE_DATA, {ProgramBuilder::Data{4, std::vector<uint8_t>(4096, '.')}});
  return b.end().build();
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

namespace kivro {
namespace {

std::string repeated(const std::string& line, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += line;
  return out;
}

// Whether an island stands between code lines that begin with `before` and
// `after` (labels aside).
bool has_island_between(const std::string& text, const std::string& before, const std::string& after) {
  auto lines = test::lines_of(text);
  auto is_code = [](const std::string& line) { return line.starts_with("\t"); };
  for (size_t i = 1; i + 2 < lines.size(); ++i) {
    if (lines[i] != "\t.ltorg" || !lines[i - 1].starts_with("\tb\t.L")) continue;
    auto b = std::find_if(lines.rbegin() + static_cast<long>(lines.size() - i + 1), lines.rend(), is_code);
    auto a = std::find_if(lines.begin() + static_cast<long>(i + 2), lines.end(), is_code);
    if (b != lines.rend() && a != lines.end() && b->starts_with(before) && a->starts_with(after)) return true;
  }
  return false;
}

// Translation, post-pass and assembler.
void expect_assembles(const std::string& translation) {
  KIVRO_REQUIRE_TOOL("arm-none-eabi-as");
  auto assembled = test::assemble(optimise_text(translation));
  EXPECT_TRUE(assembled.ok) << assembled.messages;
  EXPECT_EQ(assembled.messages, "");
}

}  // namespace

// The literal of the load before the test would lie behind the data: the
// island stands right behind the test (behind the copy's label), and the
// post-pass drops the test as it does without the island.
TEST(LiteralPools, IslandBehindATestBeforeLargeInlineData) {
  auto t = test::translate_in_memory(load_test_then_data());
  ASSERT_TRUE(t.ok);
  EXPECT_EQ(test::natcomp_text_in_memory(load_test_then_data()), optimise_text(t.text));
  const std::string entry =
      "\t.text\n\n\t.align\t2\n\t.global\tmain\nmain:\n\n\t.align\t2\nC10:\n\tstmfd\tsp!,{lr}\n"
      "\tldr\tr0,[r9,#0x20]\n\tstr\tr10,[r0,#4]\n\tmov\tr10,r0\n\tadd\tr0,r10,#0x10\n\tstr\tr0,[r9,#0x20]\n"
      "\tsub\tr11,r10,r9\n";
  const std::string copy = "\tmov\tr0,#0x4\n\tadd\tr0,r0,r9\n\tmov\tr2,#0x1000\n\tadd\tr1,pc,#4\n\tbl\tmemcpy\n"
                           "\tb\t.L3\n.L2:\n" + repeated("\t.word\t0x2e2e2e2e\n", 1024) + ".L3:\n";
  EXPECT_EQ(t.text, entry + "C15:\n\tldr\tr8,=0x96b6e974\n\tmovs\tr8,r8\nC1b:\n\tb\t.L1\n\t.ltorg\n.L1:\n" + copy);
  EXPECT_EQ(optimise_text(t.text), entry.substr(0, entry.find("C10:")) + entry.substr(entry.find("C10:") + 5) +
                                       "\tldr\tr8,=0x96b6e974\n\tb\t.L1\n\t.ltorg\n.L1:\n" + copy);
  EXPECT_EQ(test::island_fault(t.text), "");
  expect_assembles(t.text);
}

// Shapes around tests, each with a literal that a large op would strand:
// where an island stands (the code lines around it, labels aside) and that
// the text assembles.
TEST(LiteralPools, IslandsAroundTests) {
  using Data = ProgramBuilder::Data;
  const Data large{0x4, std::vector<uint8_t>(5000, 7)};
  struct Case {
    const char* name;
    std::function<void(ProgramBuilder&)> body;
    const char* before;  // prefix of the code line before an island; "" for no island at all
    const char* after;   // prefix of the code line after that island
  };
  const Case cases[] = {
      {"string after a test",
       [&](ProgramBuilder& b) { b.op(OP_PUSH_WORD, {0x12345678u}).op(OP_TEST).op(OP_PUSH_STRING, {std::string(5000, 'a')}); },
       "\tmovs\tr8,r8", "\tsub\tr8,pc,r9"},
      {"test of eight entries",
       [&](ProgramBuilder& b) {
         for (uint32_t i = 0; i < 8; ++i) b.op(OP_PUSH_WORD, {0x12345678u + 0x01010101u * i});
         b.op(OP_TEST).op(OP_COPY_INLINE_DATA, {large});
       },
       "\tmovs\tr1,r1", "\tmov\tr0,#0x4"},
      {"branch if zero behind the test",
       [&](ProgramBuilder& b) {
         auto l = b.label();
         b.op(OP_PUSH_WORD, {0x12345678u}).op(OP_TEST).op(OP_JUMP_IF_ZERO, {l}).bind(l).op(OP_COPY_INLINE_DATA, {large});
       },
       "\tbeq\tC", "\tmov\tr0,#0x4"},
      {"jump behind the test: its pool serves",
       [&](ProgramBuilder& b) {
         auto l = b.label();
         b.op(OP_PUSH_WORD, {0x12345678u}).op(OP_TEST).op(OP_JUMP, {l}).bind(l).op(OP_COPY_INLINE_DATA, {large});
       },
       "", ""},
      {"stack cleared behind the test",
       [&](ProgramBuilder& b) {
         b.op(OP_PUSH_WORD, {0x12345678u}).op(OP_TEST).op(OP_CLEAR_STACK).op(OP_COPY_INLINE_DATA, {large});
       },
       "\tmovs\tr8,r8", "\tmov\tr0,#0x4"},
      {"empty ops between the test and a branch if zero",
       [&](ProgramBuilder& b) {
         auto l = b.label();
         b.op(OP_PUSH_WORD, {0x12345678u}).op(OP_TEST).op(OP_CLEAR_STACK).op(OP_COPY_INLINE_DATA, {Data{0x4, {}}});
         b.op(OP_JUMP_IF_ZERO, {l}).bind(l).op(OP_COPY_INLINE_DATA, {large});
       },
       "\tbeq\tC", "\tmov\tr0,#0x4"},
      {"an op without code before the test",
       [&](ProgramBuilder& b) {
         b.op(OP_PUSH_WORD, {0x12345678u}).op(OP_PUSH_WORD, {0x23456789u}).op(OP_MUL_IMM, {1u}).op(OP_TEST);
         b.op(OP_COPY_INLINE_DATA, {large});
       },
       "\tldr\tr8,=0x12345678", "\tldr\tr7,=0x23456789"},
      {"five hundred tests in a row",
       [&](ProgramBuilder& b) {
         b.op(OP_PUSH_WORD, {0x12345678u});
         for (int i = 0; i < 500; ++i) b.op(OP_TEST).op(OP_PUSH_BYTE, {1u});
         b.op(OP_TEST);
       },
       "\tmovs\tr8,r8", "\tmov\tr8,#0x1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramBuilder b;
    b.op(OP_FUNC_ENTER, {16u});
    c.body(b);
    auto t = test::translate_in_memory(b.op(OP_RETURN).end().build());
    ASSERT_TRUE(t.ok);
    EXPECT_EQ(test::island_fault(t.text), "");
    if (!*c.before) {
      EXPECT_EQ(test::count_islands(t.text), 0u);
    } else {
      EXPECT_TRUE(has_island_between(t.text, c.before, c.after)) << t.text.substr(0, 2000);
    }
    expect_assembles(t.text);
  }
}

// An op label behind a test stays next to it, so the post-pass keeps the
// test (a branch to the label might read its flags) as it does without the
// island; the island follows the label.
TEST(LiteralPools, IslandBehindTheLabelOfABranchTarget) {
  ProgramBuilder b;
  auto target = b.label();
  b.op(OP_FUNC_ENTER, {16u}).op(OP_PUSH_WORD, {0x12345678u}).op(OP_TEST).bind(target);
  b.op(OP_COPY_INLINE_DATA, {ProgramBuilder::Data{0x4, std::vector<uint8_t>(5000, 7)}});
  b.op(OP_JUMP, {target});
  std::vector<uint8_t> program = b.end().build();
  auto t = test::translate_in_memory(program);
  ASSERT_TRUE(t.ok);
  EXPECT_EQ(test::natcomp_text_in_memory(program), optimise_text(t.text));
  EXPECT_NE(t.text.find("\tmovs\tr8,r8\nC1b:\n\tb\t.L1\n\t.ltorg\n.L1:\n\tmov\tr0,#0x4\n"), std::string::npos);
  EXPECT_NE(optimise_text(t.text).find("\tmovs\tr8,r8\nC1b:\n\tb\t.L1\n"), std::string::npos);
  EXPECT_EQ(test::island_fault(t.text), "");
}

// The pool accounting knows every op: which ones may emit no code (an
// island before one would stand wherever the op after it goes), and a bound
// of what each can add, pool entries included, at any stack depth.
TEST(LiteralPools, AccountingKnowsEveryOp) {
  const std::vector<std::vector<uint8_t>> operand_samples = {{0, 0, 0, 0, 0, 0}, {1, 0, 0, 0, 0, 0},
                                                             {0x20, 0, 0, 0, 0, 0}, {0xff, 0xff, 0xff, 0xff, 0xff, 0xff},
                                                             {4, 0x30, 0x12, 1, 0, 9}, {0x78, 0x56, 0x34, 0x12, 2, 1}};
  for (int value = 1; value < 256; ++value) {
    if (!op_is_supported(static_cast<uint8_t>(value))) continue;
    for (const auto& operands : operand_samples) {
      // The op, its operands, then 16 filler bytes.
      std::vector<uint8_t> bytes(1 + operands.size() + 16, 0x38);
      bytes[0] = static_cast<uint8_t>(value);
      std::copy(operands.begin(), operands.end(), bytes.begin() + 1);
      std::vector<uint8_t> image(0x30, 0);
      image.insert(image.end(), bytes.begin(), bytes.end());
      image.resize(image.size() + 64, 0);
      Translator translator(image.data(), image.size());
      bool predicted_empty = emits_no_code(translator, 0x30);
      size_t bound = op_extent_at(translator, 0x30).bound;
      for (int reg_depth = 0; reg_depth <= 7; ++reg_depth) {
        test::OpRun run = test::run_op(bytes, reg_depth);
        if (!run.ok) continue;
        size_t code = 0, output = 0;
        for (const std::string& line : test::lines_of(run.text)) {
          if (!line.starts_with("\t")) continue;
          ++code;
          if (!line.starts_with("\t.") || line.starts_with("\t.word")) output += 4;
          if (line.find(",=") != std::string::npos) output += 4;
        }
        SCOPED_TRACE(::testing::Message() << "op 0x" << std::hex << value << " operand byte 0x" << int{operands[0]}
                                          << " reg_depth " << std::dec << reg_depth);
        EXPECT_EQ(predicted_empty, code == 0);
        EXPECT_LE(output, bound);
      }
    }
  }
}

}  // namespace kivro
