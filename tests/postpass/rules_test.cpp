// The post-pass on small texts: label pruning, the four peephole passes and
// the chosen behaviour where the rules leave a choice. Each case runs with
// LF and with CR LF line ends, through the post-pass and the literal one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "literal_postpass.h"
#include "postpass/postpass.h"

namespace kivro {
namespace {

using Lines = std::vector<std::string>;

std::string join(const Lines& lines, const std::string& line_end) {
  std::string text;
  for (const std::string& line : lines) text += line + line_end;
  return text;
}

struct RuleCase {
  const char* name;
  Lines before;
  Lines after;
};

const RuleCase kCases[] = {
    // Label pruning.
    {"label named only by itself goes", {"main:", "C1c:", "\tmov\tr8,#0x1"}, {"main:", "\tmov\tr8,#0x1"}},
    {"label named by a later branch stays",
     {"C1c:", "\tmov\tr8,#0x1", "\tb\tC1c"},
     {"C1c:", "\tmov\tr8,#0x1", "\tb\tC1c"}},
    {"label named by an earlier call stays",
     {"\tbl\tC1c", "C1c:", "\tmov\tr8,#0x1"},
     {"\tbl\tC1c", "C1c:", "\tmov\tr8,#0x1"}},
    {"longer name does not name a prefix",
     {"\tbeq\tC1a0", "C1a:", "C1a0:", "\tmov\tr8,#0x1"},
     {"\tbeq\tC1a0", "C1a0:", "\tmov\tr8,#0x1"}},
    {"consecutive unnamed labels both go", {"C10:", "C12:", "\tmov\tr8,#0x1"}, {"\tmov\tr8,#0x1"}},
    {"local labels and main stay",
     {"main:", ".L3:", ".Lland2:", "\tmov\tr8,#0x1"},
     {"main:", ".L3:", ".Lland2:", "\tmov\tr8,#0x1"}},
    // Branch folding: comparison rule.
    {"comparison folds into beq",
     {"\tcmp\tr8,r7", "\tmvneq\tr8,#0", "\tmovne\tr8,#0", "\tmovs\tr8,r8", "\tbeq\tC5a", "C5a:"},
     {"\tcmp\tr8,r7", "\tbne\tC5a", "C5a:"}},
    {"greater-than folds into ble",
     {"\tcmp\tr8,r7", "\tmvngt\tr8,#0", "\tmovle\tr8,#0", "\tmovs\tr8,r8", "\tbeq\tC5a", "C5a:"},
     {"\tcmp\tr8,r7", "\tble\tC5a", "C5a:"}},
    {"greater-than before bne folds into bgt",
     {"\tcmp\tr8,r7", "\tmvngt\tr8,#0", "\tmovle\tr8,#0", "\tmovs\tr8,r8", "\tbne\tC5a", "C5a:"},
     {"\tcmp\tr8,r7", "\tbgt\tC5a", "C5a:"}},
    {"false line without true line is left",
     {"\tldr\tr8,[r9,#0x10]", "\tmovne\tr8,#0", "\tmovs\tr8,r8", "\tbeq\tC5a", "C5a:"},
     {"\tldr\tr8,[r9,#0x10]", "\tmovne\tr8,#0", "\tmovs\tr8,r8", "\tbeq\tC5a", "C5a:"}},
    // Branch folding: logical-and rule.
    {"logical and folds into two branches",
     {"\ttst\tr8,r8", "\tbeq\t.Lland1", "\ttst\tr7,r7", "\tmvnne\tr8,#0", "\tmoveq\tr8,#0", ".Lland1:",
      "\tmovs\tr8,r8", "\tbeq\tC5a", "C5a:"},
     {"\ttst\tr8,r8", "\tbeq\tC5a", "\ttst\tr7,r7", "\tbeq\tC5a", "C5a:"}},
    {"logical and without beq keeps its lines, its unused test goes",
     {"\ttst\tr8,r8", "\tbeq\t.Lland1", "\ttst\tr7,r7", "\tmvnne\tr8,#0", "\tmoveq\tr8,#0", ".Lland1:",
      "\tmovs\tr8,r8", "\tldr\tr8,[r9,#0x14]"},
     {"\ttst\tr8,r8", "\tbeq\t.Lland1", "\ttst\tr7,r7", "\tmvnne\tr8,#0", "\tmoveq\tr8,#0", ".Lland1:",
      "\tldr\tr8,[r9,#0x14]"}},
    // Test merging.
    {"test before a jump keeps its flags for a branch at the target",
     {"\tldr\tr8,[r9,#0x10]", "\tmovs\tr8,r8", "\tb\tC5a", "C5a:", "\tbeq\tC70"},
     {"\tldr\tr8,[r9,#0x10]", "\tmovs\tr8,r8", "\tb\tC5a", "C5a:", "\tbeq\tC70"}},
    {"move before a test and a jump sets the flags itself",
     {"\tmov\tr8,#0x1", "\tmovs\tr8,r8", "\tb\tC5a", "C5a:", "\tbeq\tC70"},
     {"\tmovs\tr8,#0x1", "\tb\tC5a", "C5a:", "\tbeq\tC70"}},
    {"a store to the frame-top word ends a reload window",
     {"\tldr\tr12,[r9,#0x20]", "\tstr\tr8,[r12,#0x8]", "\tldr\tr0,=0x12000", "\tadd\tr0,r0,r9",
      "\tstr\tr0,[r9,#0x20]", "\tldr\tr12,[r9,#0x20]", "\tstr\tr7,[r12,#0x8]"},
     {"\tldr\tr12,[r9,#0x20]", "\tstr\tr8,[r12,#0x8]", "\tldr\tr0,=0x12000", "\tadd\tr0,r0,r9",
      "\tstr\tr0,[r9,#0x20]", "\tldr\tr12,[r9,#0x20]", "\tstr\tr7,[r12,#0x8]"}},
    {"move sets the flags", {"\tmov\tr8,#0x1", "\tmovs\tr8,r8", "\tbeq\tC5a", "C5a:"}, {"\tmovs\tr8,#0x1", "\tbeq\tC5a", "C5a:"}},
    {"and sets the flags",
     {"\tand\tr8,r8,r7", "\tmovs\tr8,r8", "\tbeq\tC5a", "C5a:"},
     {"\tands\tr8,r8,r7", "\tbeq\tC5a", "C5a:"}},
    {"shift move sets the flags and is no anchor",
     {"\tmov\tr8,r8,lsl #2", "\tmovs\tr8,r8", "\tbne\tC5a", "C5a:"},
     {"\tmovs\tr8,r8,lsl #2", "\tbne\tC5a", "C5a:"}},
    {"unused test and its move go",
     {"\tmov\tr8,#0x5", "\tmovs\tr8,r8", "\tldr\tr8,[r9,#0x14]"},
     {"\tldr\tr8,[r9,#0x14]"}},
    {"unused test goes, the load stays",
     {"\tldr\tr8,[r9,#0x10]", "\tmovs\tr8,r8", "\tmov\tr8,#0x2"},
     {"\tldr\tr8,[r9,#0x10]", "\tmov\tr8,#0x2"}},
    {"test of another register is never touched",
     {"\tmov\tr7,#0x1", "\tmovs\tr7,r7", "\tbeq\tC5a", "C5a:"},
     {"\tmov\tr7,#0x1", "\tmovs\tr7,r7", "\tbeq\tC5a", "C5a:"}},
    {"test on the last line stays", {"\tmov\tr8,#0x1", "\tmovs\tr8,r8"}, {"\tmov\tr8,#0x1", "\tmovs\tr8,r8"}},
    {"a move that becomes a test is judged as one",
     {"\tmov\tr8,#0x1", "\tmov\tr8,r8", "\tmovs\tr8,r8", "\tbeq\tC5a", "C5a:"},
     {"\tmovs\tr8,#0x1", "\tbeq\tC5a", "C5a:"}},
    // A logical and whose lines hold a test: the longer label moves that
    // test, which the later passes still find.
    {"test moved by a logical and fold is still found",
     {"\torrs\tr8,r8,r7", "\tbeq\t.Lland1", "\tmovs\tr8,r8", "\tmvnne\tr8,#0", "\tmoveq\tr8,#0", ".Lland1:",
      "\tmovs\tr8,r8", "\tbeq\tC1234567", "C1234567:"},
     {"\torrs\tr8,r8,r7", "\tbeq\tC1234567", "C1234567:"}},
    // Or folding.
    {"logical or folds",
     {"\torrs\tr8,r8,r7", "\tmvnne\tr8,#0", "\tmovs\tr8,r8", "\tbeq\tC5a", "C5a:"},
     {"\torrs\tr8,r8,r7", "\tbeq\tC5a", "C5a:"}},
    // Reload removal.
    {"second reload in a window goes",
     {"\tldr\tr12,[r9,#0x20]", "\tstr\tr7,[r12,#0xc]", "\tldr\tr12,[r9,#0x20]", "\tstr\tr8,[r12,#0x8]",
      "\tmov\tlr,pc", "\tldr\tpc,[r9,#0x114]", "\tldr\tr12,[r9,#0x20]", "\tstr\tr8,[r12,#0x8]"},
     {"\tldr\tr12,[r9,#0x20]", "\tstr\tr7,[r12,#0xc]", "\tstr\tr8,[r12,#0x8]", "\tmov\tlr,pc",
      "\tldr\tpc,[r9,#0x114]", "\tldr\tr12,[r9,#0x20]", "\tstr\tr8,[r12,#0x8]"}},
    {"op label ends a reload window, a conditional branch does not",
     {"\tldr\tr12,[r9,#0x20]", "\tbeq\tC5a", "\tldr\tr12,[r9,#0x20]", "C5a:", "\tldr\tr12,[r9,#0x20]",
      "\tstr\tr8,[r12,#0x8]"},
     {"\tldr\tr12,[r9,#0x20]", "\tbeq\tC5a", "C5a:", "\tldr\tr12,[r9,#0x20]", "\tstr\tr8,[r12,#0x8]"}},
    // A test followed by an op label: a branch behind the label reads its
    // flags, so the test and the lines before it stay in every pass.
    {"test before an op label keeps its comparison",
     {"\tcmp\tr8,r7", "\tmvneq\tr8,#0", "\tmovne\tr8,#0", "\tmovs\tr8,r8", "C5a:", "\tbeq\tC70", "\tb\tC5a",
      "C70:"},
     {"\tcmp\tr8,r7", "\tmvneq\tr8,#0", "\tmovne\tr8,#0", "\tmovs\tr8,r8", "C5a:", "\tbeq\tC70", "\tb\tC5a",
      "C70:"}},
    {"test before an op label keeps its move",
     {"\tmov\tr8,#0x1", "\tmovs\tr8,r8", "C5a:", "\tbeq\tC70", "\tb\tC5a", "C70:"},
     {"\tmov\tr8,#0x1", "\tmovs\tr8,r8", "C5a:", "\tbeq\tC70", "\tb\tC5a", "C70:"}},
    {"test before an op label keeps its logical and",
     {"\ttst\tr8,r8", "\tbeq\t.Lland1", "\ttst\tr7,r7", "\tmvnne\tr8,#0", "\tmoveq\tr8,#0", ".Lland1:",
      "\tmovs\tr8,r8", "C5a:", "\tbeq\tC70", "\tb\tC5a", "C70:"},
     {"\ttst\tr8,r8", "\tbeq\t.Lland1", "\ttst\tr7,r7", "\tmvnne\tr8,#0", "\tmoveq\tr8,#0", ".Lland1:",
      "\tmovs\tr8,r8", "C5a:", "\tbeq\tC70", "\tb\tC5a", "C70:"}},
    // An unnamed label on the last line goes too.
    {"unnamed label on the last line goes", {"main:", "\tmov\tr8,#0x1", "C40:"}, {"main:", "\tmov\tr8,#0x1"}},
    {"only line an unnamed label", {"C40:"}, {}},
};

void PrintTo(const RuleCase& c, std::ostream* os) { *os << c.name; }

class Rules : public ::testing::TestWithParam<RuleCase> {};

TEST_P(Rules, GiveTheExpectedText) {
  const RuleCase& c = GetParam();
  for (const std::string line_end : {"\n", "\r\n"}) {
    std::string before = join(c.before, line_end), after = join(c.after, line_end);
    EXPECT_EQ(optimise_text(before), after) << "line end " << (line_end.size() == 1 ? "LF" : "CR LF");
    EXPECT_EQ(test::literal_optimise(before), after) << "literal, line end " << line_end.size();
  }
}

INSTANTIATE_TEST_SUITE_P(PostPass, Rules, ::testing::ValuesIn(kCases), [](const auto& info) {
  std::string name = info.param.name;
  for (char& c : name)
    if (!isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
});

// Line ends are kept as read, whatever mix; empty lines inside a run of line
// ends go with the line they follow; a text that does not end with a line
// end still ends without one; the text stops at a zero byte. Near the start
// of the text the line before the first line is the line itself (or the
// leading line ends), as in a text edited in place.
TEST(PostPassText, KeepsLineEndsAsRead) {
  using namespace std::literals;
  struct {
    std::string_view before, after;
  } cases[] = {
      {"\r\n\r\nmain:\r\rC10:\n\n\tmov\tr8,#0x1\r\n\tmovs\tr8,r8\n\n\tbeq\tC5a\rC5a:"sv,
       "\r\n\r\nmain:\r\r\tmovs\tr8,#0x1\r\n\tbeq\tC5a\rC5a:"sv},
      {"\tmovs\tr8,r8\r\n\tmov\tr8,#0x1\n\tmov\tr7,#0x1"sv, "\tmov\tr7,#0x1"sv},
      {"\n\tmovs\tr8,r8\r\n\tmov\tr8,#0x1\n\tmov\tr7,#0x1"sv, "\n\tmov\tr8,#0x1\n\tmov\tr7,#0x1"sv},
      {"main:\nC10:\n\tmov\tr8,#0x1\n"sv, "main:\n\tmov\tr8,#0x1\n"sv},
      {"main:\nC10:"sv, "main:\n"sv},
      {"main:\n\tmov\tr8,#0x1\n\0C10:\n"sv, "main:\n\tmov\tr8,#0x1\n"sv},
      {""sv, ""sv},
      {"\r\n\n"sv, "\r\n\n"sv},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(optimise_text(c.before), c.after) << c.before;
    EXPECT_EQ(test::literal_optimise(c.before), c.after) << c.before;
  }
}

}  // namespace
}  // namespace kivro
