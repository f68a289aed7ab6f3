// docs/bytecode.md is printed from the op list by bytecode-reference: the
// committed document must be exactly what the table gives today.
#include <gtest/gtest.h>

#include <sstream>

#include "support/test_support.h"

namespace kivro {
namespace {

// The first line where the two texts differ, numbered from 1, for the message.
std::string first_difference(const std::string& committed, const std::string& generated) {
  std::istringstream a(committed), b(generated);
  std::string line_a, line_b;
  for (int number = 1;; ++number) {
    bool more_a = static_cast<bool>(std::getline(a, line_a));
    bool more_b = static_cast<bool>(std::getline(b, line_b));
    if (!more_a && !more_b) return "the line ends differ";
    if (!more_a || !more_b || line_a != line_b)
      return "line " + std::to_string(number) + ":\n  committed: " + (more_a ? line_a : "(end)") +
             "\n  generated: " + (more_b ? line_b : "(end)");
  }
}

TEST(BytecodeReference, TheCommittedDocumentMatchesTheOpTable) {
  test::RunResult generated = test::run_program(BYTECODE_REFERENCE_PATH, {});
  ASSERT_EQ(generated.status, 0) << "bytecode-reference failed (an op without a description?)";
  std::string committed = test::read_file(std::string(KIVRO_SOURCE_DIR) + "/docs/bytecode.md");
  EXPECT_TRUE(committed == generated.output)
      << "docs/bytecode.md and the op list (opcodes/include/opcodes/opcodes.h) have drifted apart; regenerate the "
         "document with\n  cmake --build <build directory> --target update-bytecode-doc\nand commit it. First "
         "difference at "
      << first_difference(committed, generated.output);
}

}  // namespace
}  // namespace kivro
