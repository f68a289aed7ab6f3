// The branch folds that the translator applies to a test of r8 once the line
// after it is written: the text as the post-pass's first pass leaves it, or
// a note that the translator can't judge it (the run then optimises the
// whole text).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codegen/translator.h"

namespace kivro {
namespace {

struct FoldCase {
  const char* name;
  std::string before;  // the text written so far; the last test of r8 waits
  std::string after;   // "" when the fold can't be judged
  bool stays_a_test;   // the test is still in the text, and noted
};

struct FoldRun {
  std::string text;
  bool settled = false, unsure = false;
  std::vector<size_t> tests;
};

FoldRun fold(const std::string& before, size_t omitted_at = SIZE_MAX) {
  static const uint8_t image[16] = {};
  Translator t(image, sizeof image);
  t.text = before + std::string(64, '\xff');  // room behind the text, as while writing
  t.text_end = before.size();
  std::vector<size_t> tests;
  t.test_lines = &tests;
  t.folds_branches = true;
  t.pending_test = before.rfind("\tmovs\tr8,r8");
  t.omitted_at = omitted_at;
  tests.push_back(t.pending_test);
  FoldRun run;
  run.settled = fold_pending_test(t);
  run.unsure = t.fold_unsure;
  run.text = t.text.substr(0, t.text_end);
  run.tests = tests;
  if (omitted_at != SIZE_MAX) run.text += "|" + std::to_string(t.omitted_at);
  return run;
}

const std::string kCmp = "\tldr\tr7,[r11,#0x4]\n\tcmp\tr8,r7";
const std::string kAnd =
    "\tldr\tr7,[r11]\n\ttst\tr8,r8\n\tbeq\t.Lland12\n\ttst\tr7,r7\n\tmvnne\tr8,#0\n\tmoveq\tr8,#0\n.Lland12:";

TEST(BranchFolds, FoldAsThePostPassDoes) {
  const FoldCase cases[] = {
      {"comparison, branch if zero", kCmp + "\n\tmvneq\tr8,#0\n\tmovne\tr8,#0\n\tmovs\tr8,r8\n\tbeq\tC5a",
       kCmp + "\n\tbne\tC5a", false},
      {"comparison, branch if not zero", kCmp + "\n\tmvngt\tr8,#0\n\tmovle\tr8,#0\n\tmovs\tr8,r8\n\tbne\tC5a",
       kCmp + "\n\tbgt\tC5a", false},
      {"comparison, empty lines between and CR LF",
       kCmp + "\r\n\tmvngt\tr8,#0\r\n\r\n\tmovle\tr8,#0\r\n\tmovs\tr8,r8\r\n\r\n\tbeq\tC5a\r\n\tldr\tr8,[r11]",
       kCmp + "\r\n\tble\tC5a\r\n\tldr\tr8,[r11]", false},
      {"logical and", kAnd + "\n\tmovs\tr8,r8\n\tbeq\tC1f40",
       "\tldr\tr7,[r11]\n\ttst\tr8,r8\n\tbeq\tC1f40\n\ttst\tr7,r7\n\tbeq\tC1f40", false},
      {"logical and, branch if not zero", kAnd + "\n\tmovs\tr8,r8\n\tbne\tC1f40",
       kAnd + "\n\tmovs\tr8,r8\n\tbne\tC1f40", true},
      {"op label after the test", kCmp + "\n\tmvneq\tr8,#0\n\tmovne\tr8,#0\n\tmovs\tr8,r8\nC5a:\n\tbeq\tC60",
       kCmp + "\n\tmvneq\tr8,#0\n\tmovne\tr8,#0\n\tmovs\tr8,r8\nC5a:\n\tbeq\tC60", true},
      {"no branch after the test", kCmp + "\n\tmvneq\tr8,#0\n\tmovne\tr8,#0\n\tmovs\tr8,r8\n\tldr\tr8,[r11]",
       kCmp + "\n\tmvneq\tr8,#0\n\tmovne\tr8,#0\n\tmovs\tr8,r8\n\tldr\tr8,[r11]", true},
      {"false line without a true line", kCmp + "\n\tmovne\tr8,#0\n\tmovs\tr8,r8\n\tbeq\tC5a",
       kCmp + "\n\tmovne\tr8,#0\n\tmovs\tr8,r8\n\tbeq\tC5a", true},
      {"truth value in another register", kCmp + "\n\tmvneq\tr7,#0\n\tmovne\tr7,#0\n\tmovs\tr8,r8\n\tbeq\tC5a",
       kCmp + "\n\tmvneq\tr7,#0\n\tmovne\tr7,#0\n\tmovs\tr8,r8\n\tbeq\tC5a", true},
      {"false line that goes on", kCmp + "\n\tmvneq\tr8,#0\n\tmovne\tr8,#0x10\n\tmovs\tr8,r8\n\tbeq\tC5a",
       kCmp + "\n\tbne\tC5a", false},
      // What the post-pass would read beyond the text the translator holds.
      {"no line above the false line", "\tmovne\tr8,#0\n\tmovs\tr8,r8\n\tbeq\tC5a", "", true},
      {"no label named on the branch line", kAnd + "\n\tmovs\tr8,r8\n\tbeq\t.L5", "", true},
      {"and's label not on the line four above",
       "\tldr\tr7,[r11]\n\ttst\tr8,r8\n\tb\tC2\n\ttst\tr7,r7\n\tmvnne\tr8,#0\n\tmoveq\tr8,#0\n.Lland12:\n"
       "\tmovs\tr8,r8\n\tbeq\tC1f40",
       "", true},
      {"a reload among the and's value lines",
       "\tldr\tr7,[r11]\n\ttst\tr8,r8\n\tbeq\t.Lland12\n\ttst\tr7,r7\n\tldr\tr12,[r9,#0x20]\n\tmoveq\tr8,#0\n"
       ".Lland12:\n\tmovs\tr8,r8\n\tbeq\tC1f40",
       "", true},
  };
  for (const FoldCase& c : cases) {
    SCOPED_TRACE(c.name);
    FoldRun run = fold(c.before);
    EXPECT_TRUE(run.settled);
    EXPECT_EQ(run.unsure, c.after.empty());
    EXPECT_EQ(run.text, c.after.empty() ? c.before : c.after);
    EXPECT_EQ(run.tests.size(), c.stays_a_test ? 1u : 0u);
  }
}

TEST(BranchFolds, WaitForTheLineAfterTheTest) {
  for (const std::string tail : {"", "\n", "\r\n\n"}) {
    FoldRun run = fold(kCmp + "\n\tmvneq\tr8,#0\n\tmovne\tr8,#0\n\tmovs\tr8,r8" + tail);
    EXPECT_FALSE(run.settled);
    EXPECT_FALSE(run.unsure);
    EXPECT_EQ(run.tests.size(), 1u);
  }
}

// An op label left out behind the branch keeps its place behind it.
TEST(BranchFolds, OmittedLabelMovesWithTheText) {
  const std::string before = kCmp + "\n\tmvneq\tr8,#0\n\tmovne\tr8,#0\n\tmovs\tr8,r8\n\tbeq\tC5a";
  FoldRun run = fold(before, before.size());
  EXPECT_EQ(run.text, kCmp + "\n\tbne\tC5a|" + std::to_string(kCmp.size() + 9));
}

}  // namespace
}  // namespace kivro
