// The post-pass against the literal in-place one, byte for byte: on texts
// translated from generated programs, on the golden texts, and on texts
// assembled at random from template lines with mixed line ends.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "bytecode/program_builder.h"
#include "opcodes/opcodes.h"
#include "literal_postpass.h"
#include "postpass/postpass.h"
#include "program_generator.h"
#include "text/byte_scan.h"
#include "support/test_support.h"

namespace kivro {
namespace {

std::string with_crlf(const std::string& text) {
  std::string out;
  for (char c : text) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return out;
}

// Both post-passes on `text` and on its CR LF form; true when they agree.
::testing::AssertionResult same_result(const std::string& text) {
  for (const std::string& form : {text, with_crlf(text)}) {
    std::string literal = test::literal_optimise(form), fast = optimise_text(form);
    if (fast != literal) {
      size_t at = 0;
      while (at < fast.size() && at < literal.size() && fast[at] == literal[at]) ++at;
      size_t from = at > 120 ? at - 120 : 0;
      return ::testing::AssertionFailure() << "differ at byte " << at << "\nfast:    ..."
                                           << ::testing::PrintToString(fast.substr(from, 240)) << "\nliteral: ..."
                                           << ::testing::PrintToString(literal.substr(from, 240));
    }
  }
  return ::testing::AssertionSuccess();
}

// The post-pass with the op labels the translator noted as named against the
// literal one, which finds them in the text.
::testing::AssertionResult same_result_with_noted_labels(const test::Translation& translation) {
  std::string fast = translation.text;
  optimise(fast, &translation.named_labels);
  if (fast == test::literal_optimise(translation.text)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "the noted op labels give another result";
}

// The noted op labels are what decides: the text's own branch is not read.
TEST(Differential, NotedLabelsDecideWhichOpLabelsStay) {
  std::string text = "main:\nC10:\n\tb\tC10\nC14:\n\tmov\tr8,#0x1\n";
  NamedLabels named(0x20);
  named.name(0x14);
  optimise(text, &named);
  EXPECT_EQ(text, "main:\n\tb\tC10\nC14:\n\tmov\tr8,#0x1\n");
}

TEST(Differential, TranslatedPrograms) {
  int translated = 0;
  for (uint32_t seed = 1; seed <= 200; ++seed) {
    test::ProgramOptions options{.seed = seed, .target_size = 300 + (seed * 37) % 2500,
                                 .statements_per_function = 4 + static_cast<int>(seed % 12),
                                 .all_ops = seed % 4 != 0};
    std::vector<uint8_t> program = test::generate_program(options);
    test::Translation translation = test::translate_in_memory(program);
    EXPECT_TRUE(translation.ok) << "seed " << seed;
    if (!translation.ok) continue;
    ++translated;
    ASSERT_TRUE(same_result(translation.text)) << "seed " << seed;
    ASSERT_TRUE(same_result_with_noted_labels(translation)) << "seed " << seed;
    ASSERT_EQ(test::natcomp_text_in_memory(program), test::literal_optimise(translation.text)) << "seed " << seed;
  }
  EXPECT_GT(translated, 0);
}

// natcomp writes only the op labels that pruning keeps; an op that emits
// nothing but its label, before a function entry's empty line or at the end,
// is where leaving a label out and pruning it could differ.
TEST(Differential, NatcompTextAroundLabelOnlyOps) {
  using Data = ProgramBuilder::Data;
  const Data empty{0x4, {}};
  struct Case {
    const char* name;
    std::function<void(ProgramBuilder&)> body;
  };
  const Case cases[] = {
      {"before a function", [&](ProgramBuilder& b) {
         b.op(OP_FUNC_ENTER, {16u}).op(OP_COPY_INLINE_DATA, {empty}).op(OP_FUNC_ENTER, {16u}).op(OP_RETURN);
       }},
      {"named, before a function", [&](ProgramBuilder& b) {
         auto target = b.label();
         b.op(OP_FUNC_ENTER, {16u}).bind(target).op(OP_COPY_INLINE_DATA, {empty}).op(OP_FUNC_ENTER, {16u});
         b.op(OP_JUMP, {target});
       }},
      {"two in a row, the second named", [&](ProgramBuilder& b) {
         auto target = b.label();
         b.op(OP_FUNC_ENTER, {16u}).op(OP_COPY_INLINE_DATA, {empty}).bind(target).op(OP_COPY_INLINE_DATA, {empty});
         b.op(OP_FUNC_ENTER, {16u}).op(OP_JUMP, {target});
       }},
      {"at the end", [&](ProgramBuilder& b) { b.op(OP_FUNC_ENTER, {16u}).op(OP_COPY_INLINE_DATA, {empty}); }},
      {"in the initialisation walk", [&](ProgramBuilder& b) {
         b.op(OP_COPY_INLINE_DATA, {empty}).op(OP_FUNC_ENTER, {16u}).op(OP_RETURN);
       }},
  };
  for (const Case& c : cases) {
    ProgramBuilder b;
    c.body(b);
    std::vector<uint8_t> program = b.end().build();
    test::Translation translation = test::translate_in_memory(program);
    ASSERT_TRUE(translation.ok) << c.name;
    EXPECT_EQ(test::natcomp_text_in_memory(program), test::literal_optimise(translation.text)) << c.name;
  }
}

// The branch folds at the edges of their windows: a fold whose lines are
// not quite the ones its row names, a label missing where the logical-and
// fold reads it, a line between the and's value lines, empty lines and CR LF.
TEST(Differential, BranchFoldsAtTheEdgesOfTheirWindows) {
  const std::string cmp = "\tldr\tr7,[r11,#0x4]\n\tcmp\tr8,r7";
  const std::string and_lines =
      "\tldr\tr7,[r11]\n\ttst\tr8,r8\n\tbeq\t.Lland12\n\ttst\tr7,r7\n\tmvnne\tr8,#0\n\tmoveq\tr8,#0\n.Lland12:";
  const std::string texts[] = {
      cmp + "\r\n\tmvngt\tr8,#0\r\n\r\n\tmovle\tr8,#0\r\n\tmovs\tr8,r8\r\n\r\n\tbeq\tC5a\r\n\tldr\tr8,[r11]",
      cmp + "\n\tmvneq\tr8,#0\n\tmovne\tr8,#0x10\n\tmovs\tr8,r8\n\tbeq\tC5a",
      cmp + "\n\tmvneq\tr7,#0\n\tmovne\tr7,#0\n\tmovs\tr8,r8\n\tbeq\tC5a",
      "\tmovne\tr8,#0\n\tmovs\tr8,r8\n\tbeq\tC5a",
      and_lines + "\n\tmovs\tr8,r8\n\tbeq\t.L5",
      and_lines + "\n\tmovs\tr8,r8\n\tbne\tC1f40",
      "\tldr\tr7,[r11]\n\ttst\tr8,r8\n\tb\tC2\n\ttst\tr7,r7\n\tmvnne\tr8,#0\n\tmoveq\tr8,#0\n.Lland12:\n"
      "\tmovs\tr8,r8\n\tbeq\tC1f40",
      "\tldr\tr7,[r11]\n\ttst\tr8,r8\n\tbeq\t.Lland12\n\ttst\tr7,r7\n\tldr\tr12,[r9,#0x20]\n\tmoveq\tr8,#0\n"
      ".Lland12:\n\tmovs\tr8,r8\n\tbeq\tC1f40",
  };
  for (const std::string& text : texts) EXPECT_TRUE(same_result(text)) << ::testing::PrintToString(text);
}

TEST(Differential, GoldenTexts) {
  std::filesystem::path golden = std::filesystem::path(KIVRO_SOURCE_DIR) / "tests/codegen/golden";
  if (!std::filesystem::exists(golden)) GTEST_SKIP() << "no golden texts yet";
  int compared = 0;
  for (const auto& entry : std::filesystem::directory_iterator(golden)) {
    if (entry.path().extension() != ".s") continue;
    EXPECT_TRUE(same_result(test::read_file(entry.path()))) << entry.path().filename();
    ++compared;
  }
  if (compared == 0) GTEST_SKIP() << "no golden texts yet";
}

// Random texts from template lines, in shapes the rules look for and in
// shapes they must leave alone.
class TemplateText {
 public:
  explicit TemplateText(uint32_t seed) : rng_(seed) {}

  std::string make() {
    std::string text = chance(15) ? line_end() : "";
    int snippets = 1 + pick(14);
    for (int i = 0; i < snippets; ++i)
      for (const std::string& line : snippet()) text += line + line_end();
    if (chance(15)) text.erase(text.find_last_not_of("\r\n") + 1);
    return text;
  }

 private:
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
  bool chance(int percent) { return pick(100) < percent; }
  template <typename T, size_t N>
  const T& one_of(const T (&v)[N]) { return v[pick(static_cast<int>(N))]; }
  std::string one_of(const std::vector<std::string>& v) { return v[static_cast<size_t>(pick(static_cast<int>(v.size())))]; }

  std::string line_end() {
    static const char* const kEnds[] = {"\n", "\n", "\n", "\r\n", "\r\n", "\r", "\n\n", "\r\n\r\n", "\n\r"};
    return one_of(kEnds);
  }
  std::string reg() { return chance(80) ? "r8" : one_of({"r7", "r6"}); }
  std::string label() {
    static const char* const kNames[] = {"C10", "C1a", "C1a0", "C5a", "C64", "C70", "C2c8", "C1000"};
    return one_of(kNames);
  }
  std::string local() { return std::to_string(1 + pick(3)); }
  std::string condition_pair(const std::string& r) {
    static const char* const kPairs[][2] = {{"eq", "ne"}, {"ne", "eq"}, {"gt", "le"},
                                            {"le", "gt"}, {"lt", "ge"}, {"ge", "lt"}};
    const auto& pair = one_of(kPairs);
    return std::string("\tmvn") + pair[0] + "\t" + r + ",#0\n\tmov" + pair[1] + "\t" + r + ",#0";
  }

  std::vector<std::string> split(const std::string& lines) {
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t end; (end = lines.find('\n', start)) != std::string::npos; start = end + 1)
      out.push_back(lines.substr(start, end - start));
    out.push_back(lines.substr(start));
    return out;
  }

  std::vector<std::string> snippet() {
    std::string r = reg();
    switch (pick(20)) {
      case 0: return split("\tcmp\t" + r + ",r7\n" + condition_pair(r));
      case 1: return split("\tcmp\t" + r + ",#0x64\n" + condition_pair(r));
      case 2: {
        std::string n = local();
        return split("\ttst\t" + r + "," + r + "\n\tbeq\t.Lland" + n + "\n\ttst\tr7,r7\n\tmvnne\t" + r +
                     ",#0\n\tmoveq\t" + r + ",#0\n.Lland" + n + ":");
      }
      case 3: return split("\torrs\t" + r + "," + r + ",r7\n\tmvnne\t" + r + ",#0");
      case 4: return split("\ttst\t" + r + "," + r + "\n" + condition_pair(r));
      case 5: case 6: case 7: return {"\tmovs\t" + r + "," + r};
      case 8: return {one_of({"\tbeq\t", "\tbne\t", "\tbeq\t", "\tbl\t"}) + label()};
      case 9: return {"\tb\t" + label(), "\t.ltorg"};
      case 10: return {one_of({"\tmov\t" + r + ",#0x1", "\tmov\t" + r + ",r0", "\tmov\t" + r + "," + r + ",lsl #2",
                               "\tmov\tr0," + r, "\tmov\t" + r + ",#0"})};
      case 11: return {one_of({"\tand\t" + r + "," + r + ",r7", "\tand\t" + r + "," + r + ",#0xff"})};
      case 12: return {"\tldr\tr12,[r9,#0x20]", "\tstr\t" + r + ",[r12,#0x" + std::to_string(8 + pick(2) * 4) + "]"};
      case 13: return {"\tmov\tlr,pc", "\tldr\tpc,[r9,#0x114]"};
      case 14: case 15: return {label() + ":"};
      case 16: return {one_of({".L" + local() + ":", ".Lland" + local() + ":", "main:", "\t.align\t2", "\t.word\t0x10"})};
      case 17: return {one_of({"\tldr\t" + r + ",[r9,#0x10]", "\tadd\t" + r + "," + r + ",r7", "\tldmfd\tsp!,{pc}",
                               "\tmovs\tr8,r8,lsl #2", "\tbgt\t" + label()})};
      case 18: return {""};  // an empty line more
      default: return {"\tmovs\tr8,r8", one_of({"\tbeq\t", "\tbne\t"}) + label()};
    }
  }

  std::mt19937 rng_;
};

TEST(Differential, RandomTemplateTexts) {
  for (uint32_t seed = 1; seed <= 20000; ++seed) {
    std::string text = TemplateText(seed).make();
    ASSERT_TRUE(same_result(text)) << "seed " << seed << "\ntext: " << ::testing::PrintToString(text);
  }
}

// Texts that no translation writes: fragments of template lines and single
// bytes run together, so labels stand mid-line, names overlap and lines are
// short. The two post-passes must still agree.
TEST(Differential, RandomFragmentTexts) {
  static const char* const kFragments[] = {
      "C", "C1", "C1a", ":", "::", " ", "\t", "\r", "\n", "\r\n", ".Lland1", ".Lland1:", "\tmovs\tr8,r8",
      "\tmov\t", "\tmovne\tr8,#0", "\tmvneq\tr8,#0", "\tbeq\t", "\tbne\t", "\tb\t", "\tbl\t", "\torrs\tr8,",
      "\tand\tr8,", "\tldr\tr12,[r9,#0x20]", "\tldr\tpc,", "x", "C1a0", "CC"};
  std::mt19937 rng(7);
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    int pieces = std::uniform_int_distribution<int>(0, 40)(rng);
    for (int i = 0; i < pieces; ++i) text += kFragments[rng() % std::size(kFragments)];
    ASSERT_TRUE(same_result(text)) << "round " << round << "\ntext: " << ::testing::PrintToString(text);
  }
}

// Long texts of the lines that pass 4 reads, so that its block-wise search
// for the next reload or window end crosses many blocks: stores to the frame
// top with the operand near and far from the line start, stores and loads
// that only look like them, and tests that earlier passes delete (leaving
// zero runs in the text pass 4 walks).
TEST(Differential, RandomReloadWindowTexts) {
  static const char* const kLines[] = {
      "\tldr\tr12,[r9,#0x20]", "\tldr\tr12,[r9,#0x20]", "\tldr\tr12,[r9,#0x20]x", "\tldr\tr12,[r9,#0x24]",
      "\tldr\tr1,[r9,#0x20]", "\tldr\tpc,[r9,#0x114]", "\tldr\tpc", "\tstr\tr0,[r9,#0x20]",
      "\tstr\tr10,[r9,#0x20]", "\tstr\tr0,[r9,#0x24]", "\tstr\tr0,[r9,#0x2]", "\tstr\tr0,[r1,#0x20]",
      "\tstr\tr0,[r1,r2,lsl #2] @ spilled to ,[r9,#0x20]", "\tstr\tr0,[r1,r2,lsl #2] @ not,[r9,#0x2",
      "\tstrb\tr0,[r9,#0x20]", "\tstr\t,[r9,#0x20]", "\tbl\tC10", "\tb\tC1a", "\tbeq\tC10", "\tblx\tr3",
      "\tb", "C10:", "C1a:", "\tsub\tr0,r0,#1", "\tmov\tr0,r1", "", "\tmov\tr8,#0x1\n\tmovs\tr8,r8\n\tbeq\tC10",
      "\tmovs\tr8,r8\n\tmov\tr0,r8"};
  std::mt19937 rng(11);
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    int lines = std::uniform_int_distribution<int>(1, 400)(rng);
    for (int i = 0; i < lines; ++i) text += std::string(kLines[rng() % std::size(kLines)]) + "\n";
    if (rng() % 4 == 0) text.pop_back();
    ASSERT_TRUE(same_result(text)) << "round " << round << "\ntext: " << ::testing::PrintToString(text);
  }
}

}  // namespace
}  // namespace kivro
