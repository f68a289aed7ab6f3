// Programs in which any op may follow any op: natcomp accepts them, the
// assembler accepts what it writes, and the pool islands change no decision
// of the post-pass.
#include <gtest/gtest.h>

#include <string>

#include "program_generator.h"
#include "support/test_support.h"

namespace kivro {
namespace {

TEST(AnyOrder, ProgramsOfAQuarterToOneMibAssemble) {
  KIVRO_REQUIRE_TOOL("arm-none-eabi-as");
  const struct {
    uint32_t seed;
    size_t kib;
  } programs[] = {{1, 256}, {2, 512}, {3, 1024}};
  for (const auto& p : programs) {
    SCOPED_TRACE("seed " + std::to_string(p.seed));
    test::TempDir dir;
    test::write_file(dir / "p.kbc", test::generate_program({.seed = p.seed, .target_size = p.kib * 1024, .any_order = true}));
    test::RunResult run = test::run_program(NATCOMP_PATH, {"p.kbc"}, dir.path());
    ASSERT_EQ(run.status, 0) << run.output;
    std::string text = test::read_file(dir / "p.s");
    EXPECT_GT(test::count_islands(text), 0u);
    test::AssembleResult assembled = test::assemble(text);
    EXPECT_TRUE(assembled.ok) << assembled.messages.substr(0, 2000);
  }
}

TEST(AnyOrder, IslandsKeepClearOfTheTests) {
  size_t islands = 0;
  for (uint32_t seed = 1; seed <= 20; ++seed) {
    test::Translation t = test::translate_in_memory(
        test::generate_program({.seed = 100 + seed, .target_size = 96 * 1024, .any_order = true}));
    ASSERT_TRUE(t.ok) << "seed " << 100 + seed;
    EXPECT_EQ(test::island_fault(t.text), "") << "seed " << 100 + seed;
    islands += test::count_islands(t.text);
  }
  EXPECT_GT(islands, 20u);
}

}  // namespace
}  // namespace kivro
