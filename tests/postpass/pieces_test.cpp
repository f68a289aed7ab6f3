// natcomp's translation a piece at a time: the optimised pieces make up what
// the literal post-pass gives on the whole translation, or the run notices
// that a piece can't stand alone and optimises the whole text instead.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "bytecode/program_builder.h"
#include "codegen/dispatch.h"
#include "driver/run.h"
#include "kvdis/disassembler.h"
#include "postpass/postpass.h"
#include "literal_postpass.h"
#include "program_generator.h"
#include "support/test_support.h"

namespace kivro {
namespace {

struct PiecesRun {
  Pieces outcome;
  std::string text;
  int pieces = 0;
};

PiecesRun run_in_pieces(std::vector<uint8_t> program, size_t piece_size, std::span<const uint32_t> op_lines = {}) {
  program.resize(program.size() + kImageMargin, 0);
  PiecesRun run;
  run.outcome = translate_in_pieces(
      program.data(), program.size(), piece_size,
      [&](std::string_view piece) {
        run.text += piece;
        ++run.pieces;
        return true;
      },
      op_lines);
  return run;
}

// The image natcomp loads from `program`.
void load_image(const std::vector<uint8_t>& program, ProgramImage& image) {
  image.file_size = program.size();
  image.bytes = {static_cast<uint8_t*>(allocate_large(image.size())), LargeArrayDelete{image.size()}};
  std::fill_n(std::copy(program.begin(), program.end(), image.bytes.get()), kImageMargin, 0);
}

std::string literal_result(const std::vector<uint8_t>& program) {
  test::Translation whole = test::translate_in_memory(program);
  EXPECT_TRUE(whole.ok);
  return test::literal_optimise(whole.text);
}

// Generated programs of every kind, cut at every unconditional branch (piece
// size 1) and at a few sizes: each run that completes gives the literal
// result byte for byte; with natcomp -g's line directives, the same once
// they are left out, and every directive stays. Most runs must complete, in
// several pieces, or the check would prove nothing.
TEST(TranslationInPieces, PiecesMakeUpTheWholeResult) {
  struct Kind {
    const char* name;
    bool all_ops, any_order;
  };
  const Kind kinds[] = {{"compiled", false, false}, {"all ops", true, false}, {"any order", false, true}};
  int runs = 0, complete = 0, in_several_pieces = 0;
  for (const Kind& kind : kinds) {
    for (uint32_t seed = 1; seed <= 8; ++seed) {
      test::ProgramOptions options{.seed = seed, .target_size = 1500 + seed * 700, .all_ops = kind.all_ops};
      std::vector<uint8_t> program =
          kind.any_order ? test::generate_any_order_program(options) : test::generate_program(options);
      if (!test::translate_in_memory(program).ok) continue;
      const std::string expected = literal_result(program);
      const std::vector<uint32_t> op_lines = disassemble_with_lines(program).op_lines;
      const size_t directives = test::count_debug_directives(test::translate_in_memory(program, op_lines).text);
      for (size_t piece_size : {size_t{1}, size_t{300}, size_t{4000}}) {
        for (bool with_lines : {false, true}) {
          PiecesRun run = run_in_pieces(program, piece_size, with_lines ? op_lines : std::span<const uint32_t>());
          ++runs;
          ASSERT_FALSE(run.outcome.failure) << kind.name << " seed " << seed;
          if (!run.outcome.complete) continue;
          ++complete;
          if (run.pieces > 1) ++in_several_pieces;
          ASSERT_TRUE(test::without_debug_directives(run.text) == expected)
              << kind.name << " seed " << seed << " piece size " << piece_size << (with_lines ? " with lines" : "");
          EXPECT_EQ(test::count_debug_directives(run.text), with_lines ? directives : 0) << kind.name << " seed " << seed;
        }
      }
    }
  }
  EXPECT_GT(complete * 10, runs * 7) << complete << " of " << runs << " complete";
  EXPECT_GT(in_several_pieces * 2, runs) << in_several_pieces << " of " << runs << " in several pieces";
}

// A piece stands alone unless a rule needs a line beyond it: above its first
// line, below its last, or a reload window that its end leaves open.
TEST(TranslationInPieces, PieceStandsAloneUnlessARuleLooksBeyondIt) {
  struct Case {
    const char* text;
    TextPiece piece;
    bool alone;
  };
  const Case cases[] = {
      {"\n\tmov\tr8,#0x1\n\tmovs\tr8,r8", {.more_after = true}, false},
      {"\n\tmov\tr8,#0x1\n\tmovs\tr8,r8", {.more_before = true}, true},
      {"\n\tmovs\tr8,r8\n\tbeq\tC5", {.more_before = true}, false},
      {"\n\tmov\tr8,#0x1\n\tmovs\tr8,r8\n\tbeq\tC5", {.more_before = true, .more_after = true}, true},
      {"\n\tldr\tr12,[r9,#0x20]\n\tstr\tr8,[r12,#0x8]", {.more_after = true}, false},
      {"\n\tldr\tr12,[r9,#0x20]\n\tstr\tr8,[r12,#0x8]\n\tbl\tC10", {.more_after = true}, true},
      {"\n\tldr\tr12,[r9,#0x20]\n\tstr\tr8,[r12,#0x8]", {}, true},
  };
  for (const Case& c : cases) {
    std::string text = c.text;
    EXPECT_EQ(optimise_pruned_translation(text, c.piece), c.alone) << c.text;
  }
}

// A test right behind an unconditional branch, with no branch on its flags:
// cut there, the piece after the branch would begin with the test, whose
// rules read the lines above it. The translator cuts elsewhere.
TEST(TranslationInPieces, NoPieceBeginsWithATest) {
  ProgramBuilder b;
  ProgramBuilder::Label top = b.label();
  b.op(OP_FUNC_ENTER, {0x20u});
  b.bind(top).op(OP_PUSH_BYTE, {1u}).op(OP_CMP_EQ_IMM, {1u});
  b.op(OP_JUMP, {top}).op(OP_CLEAR_STACK).op(OP_PUSH_BYTE, {0u}).op(OP_JUMP, {top});
  b.op(OP_TEST);
  b.op(OP_PUSH_BYTE, {2u}).op(OP_PUSH_BYTE, {3u}).op(OP_STORE_ARG, {8u}).op(OP_STORE_ARG, {4u});
  b.op(OP_RETURN).end();
  std::vector<uint8_t> program = b.build();
  PiecesRun run = run_in_pieces(program, 1);
  ASSERT_TRUE(run.outcome.complete);
  EXPECT_EQ(run.pieces, 2);
  EXPECT_EQ(run.text, literal_result(program));
}

// A reload of r12 that follows another in its window goes, whatever the
// piece size; every kind of line that ends a window, and lines that look
// like one but don't, stand between the reloads here.
TEST(TranslationInPieces, ReloadsInOneWindowGoInEveryPiece) {
  ProgramBuilder b;
  ProgramBuilder::Label target = b.label(), untargeted = b.label();
  auto store_arg = [&](uint32_t value) -> ProgramBuilder& {
    return b.op(OP_PUSH_BYTE, {value}).op(OP_STORE_ARG, {8u});
  };
  b.op(OP_FUNC_ENTER, {0x20u});
  store_arg(1);
  store_arg(2);  // left out
  b.op(OP_PUSH_BYTE, {3u}).service(1).op(OP_CLEAR_STACK);
  store_arg(4);
  b.op(OP_PUSH_BYTE, {5u}).op(OP_PUSH_BYTE, {6u}).op(OP_STORE, {0x00u}).op(OP_CLEAR_STACK);  // str r,[r9,r]
  store_arg(7);  // left out
  b.op(OP_PUSH_BYTE, {8u}).op(OP_PUSH_BYTE, {9u}).op(OP_DIV).op(OP_STORE_ARG, {4u});  // bl __divsi3
  store_arg(10);  // left out
  b.op(OP_SET_FRAME_TOP, {0x400u});
  store_arg(11);
  b.op(OP_CALL_SERVICE_13);  // its own reload is left out; its service call ends the window
  store_arg(12);
  b.bind(untargeted);  // pruned: no window ends there
  store_arg(13);  // left out
  b.bind(target);
  store_arg(14);
  b.op(OP_PUSH_STRING, {std::string("abc")}).op(OP_STORE_ARG, {8u});  // the branch over the string
  store_arg(15);  // left out
  b.op(OP_CALL, {target}).op(OP_CLEAR_STACK);
  store_arg(16);
  b.op(OP_JUMP, {target});
  b.op(OP_RETURN).end();
  std::vector<uint8_t> program = b.build();
  const std::string expected = literal_result(program);
  auto reloads = [](const std::string& text) {
    size_t count = 0;
    for (size_t at = text.find(text::kReloadLine); at != std::string::npos; at = text.find(text::kReloadLine, at + 1))
      ++count;
    return count;
  };
  EXPECT_EQ(reloads(test::translate_in_memory(program).text), 14u);
  EXPECT_EQ(reloads(expected), 8u);
  for (size_t piece_size : {size_t{1}, size_t{1} << 20}) {
    PiecesRun run = run_in_pieces(program, piece_size);
    ASSERT_TRUE(run.outcome.complete && !run.outcome.failure);
    EXPECT_EQ(run.text, expected) << "piece size " << piece_size;
  }
}

// An op label that is followed by an empty line (an op that emits its label
// only, then a function entry) is pruned with more than its own line, so
// leaving it out is not pruning it: such a text is noticed.
std::vector<uint8_t> label_before_an_empty_line() {
  ProgramBuilder b;
  ProgramBuilder::Label top = b.label();
  b.op(OP_FUNC_ENTER, {0x20u});
  b.bind(top).op(OP_PUSH_BYTE, {1u}).op(OP_STORE_ARG, {4u}).op(OP_JUMP, {top});
  b.op(OP_COPY_INLINE_DATA, {ProgramBuilder::Data{0x100, {}}}).op(OP_FUNC_ENTER, {0x20u}).op(OP_RETURN).end();
  return b.build();
}

TEST(TranslationInPieces, APieceThatCantStandAloneIsNoticed) {
  std::vector<uint8_t> program = label_before_an_empty_line();
  const std::vector<uint32_t> op_lines = disassemble_with_lines(program).op_lines;
  for (size_t piece_size : {size_t{1}, SIZE_MAX}) {
    EXPECT_FALSE(run_in_pieces(program, piece_size).outcome.complete);
    // With line directives, the one between the label and the empty line
    // changes nothing.
    EXPECT_FALSE(run_in_pieces(program, piece_size, op_lines).outcome.complete);
  }
}

// The run then translates and optimises the whole text into a fresh output.
TEST(TranslationInPieces, RunFallsBackToTheWholeText) {
  test::TempDir dir;
  std::vector<uint8_t> program = label_before_an_empty_line();
  ProgramImage image;
  load_image(program, image);
  PendingOutput output;
  ASSERT_TRUE(output.create(dir / "prog.s", platform::WriteMode::binary));
  EXPECT_FALSE(translate_to_output(image, output, 1));
  EXPECT_EQ(test::read_file(dir / "prog.s"), literal_result(program));

  // With -g, the fresh output begins with the file directive again, and the
  // listing goes in place before it.
  load_image(program, image);
  ASSERT_TRUE(output.create(dir / "lines.s", platform::WriteMode::binary));
  DebugLines debug{disassemble_with_lines(program).op_lines, "\t.file\t1 \"lines.s.kvd\"\n", {}};
  ASSERT_TRUE(debug.listing.create(dir / "lines.s.kvd", platform::WriteMode::binary));
  ASSERT_TRUE(debug.listing.write("listing\n", 8));
  EXPECT_FALSE(translate_to_output(image, output, 1, &debug));
  const std::string text = test::read_file(dir / "lines.s");
  ASSERT_TRUE(text.starts_with(debug.file_directive)) << text;
  EXPECT_GT(test::count_debug_directives(text), 5u);
  EXPECT_EQ(test::without_debug_directives(text.substr(debug.file_directive.size())), literal_result(program));
  EXPECT_EQ(test::read_file(dir / "lines.s.kvd"), "listing\n");
}

// The walks check each op label they name against the targets found ahead,
// in order: a target that differs, one missing or one left over is noticed.
TEST(TranslationInPieces, WalksCheckTheTargetsFoundAhead) {
  ProgramBuilder b;
  ProgramBuilder::Label top = b.label(), callee = b.label();
  b.op(OP_FUNC_ENTER, {0x20u});
  b.bind(top).op(OP_PUSH_BYTE, {1u}).op(OP_JUMP_IF_ZERO, {top}).op(OP_CALL, {callee});
  b.op(OP_CLEAR_STACK).op(OP_JUMP, {top});
  b.bind(callee).op(OP_FUNC_ENTER, {0x20u}).op(OP_RETURN).end();
  std::vector<uint8_t> program = b.build();
  program.resize(program.size() + kImageMargin, 0);
  const LabelsAhead ahead = op_labels_ahead(Translator(program.data(), program.size()));
  const std::vector<uint32_t> found(ahead.targets().begin(), ahead.targets().end());
  ASSERT_EQ(found.size(), 3u);

  auto changed = [&](auto change) {
    std::vector<uint32_t> targets = found;
    change(targets);
    return targets;
  };
  const struct {
    const char* name;
    std::vector<uint32_t> targets;
    bool as_expected;
  } cases[] = {
      {"as found", found, true},
      {"one differs", changed([](auto& v) { v[1] += 1; }), false},
      {"out of order", changed([](auto& v) { std::swap(v[0], v[1]); }), false},
      {"one missing", changed([](auto& v) { v.pop_back(); }), false},
      {"one left over", changed([](auto& v) { v.push_back(v[0]); }), false},
  };
  for (const auto& c : cases) {
    LabelsAhead expected{NamedLabels(program.size()), ZeroedArray<uint32_t>(c.targets.size()), c.targets.size()};
    std::copy(c.targets.begin(), c.targets.end(), expected.target_array.data());
    for (uint32_t target : c.targets) expected.named.name(target);
    Translator t(program.data(), program.size());
    t.ahead = &expected;
    ASSERT_FALSE(translate_program(t)) << c.name;
    EXPECT_EQ(t.named_expected_targets(), c.as_expected) << c.name;
  }
}

// Straight code full of literal loads, with tests, branches on them and
// inline data among them: a run in pieces must put each island where the
// whole translation does.
TEST(TranslationInPieces, IslandsStandWhereTheWholeTranslationPutsThem) {
  for (size_t data_bytes : {size_t{0}, size_t{40}, size_t{700}, size_t{1500}}) {
    ProgramBuilder b;
    ProgramBuilder::Label skip = b.label();
    b.op(OP_FUNC_ENTER, {0x20u});
    for (uint32_t i = 0; i < 900; ++i) {
      b.op(OP_PUSH_WORD, {0x12345000u + i}).op(OP_STORE_ARG, {4u});
      if (i % 7 == 3) b.op(OP_PUSH_BYTE, {i & 0xff}).op(OP_CMP_EQ_IMM, {5u}).op(OP_TEST).op(OP_JUMP_IF_ZERO, {skip});
      if (i % 37 == 36 && data_bytes)
        b.op(OP_COPY_INLINE_DATA, {ProgramBuilder::Data{0x100, std::vector<uint8_t>(data_bytes, 0x5a)}});
    }
    b.bind(skip).op(OP_RETURN).end();
    std::vector<uint8_t> program = b.build();
    PiecesRun run = run_in_pieces(program, 1);
    ASSERT_TRUE(run.outcome.complete) << data_bytes;
    const std::string expected = literal_result(program);
    EXPECT_TRUE(run.text == expected) << data_bytes;
    size_t islands = 0;
    for (size_t at = expected.find("\t.ltorg\n.L"); at != std::string::npos; at = expected.find("\t.ltorg\n.L", at + 1))
      ++islands;
    EXPECT_GE(islands, 3u) << data_bytes;

  }
}

// A program that fails after its first pieces went out leaves no output.
TEST(TranslationInPieces, FailureAfterSomePiecesLeavesNoFile) {
  test::TempDir dir;
  ProgramBuilder b;
  ProgramBuilder::Label top = b.label();
  b.op(OP_FUNC_ENTER, {0x20u});
  b.bind(top);
  for (int i = 0; i < 20; ++i) b.op(OP_PUSH_BYTE, {1u}).op(OP_STORE_ARG, {4u}).op(OP_JUMP, {top});
  b.raw({0x7f}).end();  // no such op
  std::vector<uint8_t> program = b.build();
  ProgramImage image;
  load_image(program, image);
  PendingOutput output;
  ASSERT_TRUE(output.create(dir / "prog.s", platform::WriteMode::binary));
  Failure failure = translate_to_output(image, output, 1);
  EXPECT_EQ(failure.message, &msg::kUnsupportedOp);
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

}  // namespace
}  // namespace kivro
