// Real translator output through the post-pass: golden/folds.kvs gives every
// rule something to do, golden/folds.s holds its text after the post-pass.
// A template that drifts from the lines the rules look for changes the text
// and fails here.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>

#include "bytecode/source_assembler.h"
#include "postpass/postpass.h"
#include "support/test_support.h"
#include "text/assembly_lines.h"

namespace kivro {
namespace {

const std::filesystem::path kGoldenDir = std::filesystem::path(KIVRO_SOURCE_DIR) / "tests/postpass/golden";

std::string optimised_folds() {
  auto translation = test::translate_in_memory(assemble_source(test::read_file(kGoldenDir / "folds.kvs")));
  EXPECT_TRUE(translation.ok);
  // As natcomp runs it: with the op labels the translator noted as named.
  std::string optimised = translation.text;
  optimise(optimised, &translation.named_labels);
  EXPECT_EQ(optimised, optimise_text(translation.text));
  return optimised;
}

// Lines that begin with `pattern`, where "?" stands for any byte.
size_t count_lines(const std::vector<std::string>& lines, std::string_view pattern) {
  return std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
    if (line.size() < pattern.size()) return false;
    for (size_t i = 0; i < pattern.size(); ++i)
      if (pattern[i] != '?' && pattern[i] != line[i]) return false;
    return true;
  });
}

TEST(PostPassGolden, TranslationAfterThePostPass) {
  std::string optimised = optimised_folds();
  EXPECT_EQ(optimised, test::golden_text(kGoldenDir / "folds.s", optimised));
}

// What the rules leave, checked on the golden text itself, so that a golden
// rewritten after a fold stopped working fails as well.
TEST(PostPassGolden, EveryRuleLeftItsMark) {
  std::vector<std::string> lines = test::lines_of(test::read_file(kGoldenDir / "folds.s"));
  // Comparisons, logical not, and, or: no truth value of r8 and no and label
  // is left; the one test left stands before a jump to an op label.
  EXPECT_EQ(count_lines(lines, text::kBottomTrueLine), 0u);
  EXPECT_EQ(count_lines(lines, text::kBottomFalseLine), 0u);
  EXPECT_EQ(count_lines(lines, text::kLogicalAndLabel), 0u);
  EXPECT_EQ(count_lines(lines, text::kBottomTestLine), 1u);
  for (std::string_view branch : {"\tbge\t", "\tbne\t", "\tbeq\t"}) EXPECT_GT(count_lines(lines, branch), 0u) << branch;
  // A move and an and into r8 set the flags themselves.
  EXPECT_EQ(count_lines(lines, "\tmovs\tr8,#"), 1u);
  EXPECT_EQ(count_lines(lines, "\tands\tr8,"), 1u);
  // Two reloads of r12: one before each of two service calls; the second
  // call's three argument stores share one.
  EXPECT_EQ(count_lines(lines, text::kReloadLine), 2u);
}

}  // namespace
}  // namespace kivro
