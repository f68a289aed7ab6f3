// natcomp's file: the translation after the post-pass.
#include <gtest/gtest.h>

#include "postpass/postpass.h"
#include "program_generator.h"
#include "support/test_support.h"

namespace kivro {
namespace {

// The whole program: the file natcomp leaves is the translation after the
// post-pass, and the run ends with the success line and status 0.
TEST(PostPassFile, NatcompWritesTheOptimisedText) {
  test::TempDir dir;
  std::vector<uint8_t> program = test::generate_program({.seed = 11, .target_size = 3000});
  test::write_file(dir / "prog.bin", program);
  test::RunResult result = test::run_program(NATCOMP_PATH, {"prog.bin"}, dir.path());
  EXPECT_EQ(result.status, 0);
  EXPECT_TRUE(result.output.ends_with(msg::kSuccess.gbk)) << result.output;
  test::Translation translation = test::translate_in_memory(program);
  ASSERT_TRUE(translation.ok);
  EXPECT_EQ(test::read_translation(dir / "prog.s"), optimise_text(translation.text));
}

}  // namespace
}  // namespace kivro
