// Hand-written programs with known output, run natively under qemu-arm and in
// the reference interpreter; together they execute every op family.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>

#include "handwritten_programs.h"
#include "interpreter.h"
#include "native_run.h"
#include "program_text.h"
#include "support/test_support.h"

namespace kivro::exec {
namespace {

class Handwritten : public ::testing::TestWithParam<HandProgram> {};

TEST_P(Handwritten, InterpreterGivesTheKnownOutput) {
  const HandProgram& p = GetParam();
  InterpretResult result = interpret(assemble_program(p.source));
  ASSERT_TRUE(result.ok) << result.error << "\noutput so far:\n" << result.output;
  EXPECT_EQ(result.output, p.output);
  EXPECT_EQ(result.status, p.status);
}

TEST_P(Handwritten, NativeRunGivesTheKnownOutput) {
  if (require_tools()) return;
  const HandProgram& p = GetParam();
  NativeResult result = run_native({assemble_program(p.source)}).at(0);
  ASSERT_TRUE(result.translated) << result.diagnostics;
  EXPECT_EQ(result.output, p.output) << result.diagnostics << "\n" << result.assembly;
  EXPECT_EQ(result.status, p.status) << result.diagnostics;
}

// The script as the README runs it: the runtime built from source.
TEST(RunProgramScript, BuildsTheRuntimeAndEndsWithTheProgramsStatus) {
  if (require_tools()) return;
  test::TempDir dir;
  test::write_file(dir / "p.bc", assemble_program(program_source("push_string \"hi\\n\"\nprint_string\npush_byte 3\nexit\n")));
  ASSERT_EQ(test::run_program(NATCOMP_PATH, {"p.bc", "-o", "p.s"}, dir.path()).status, 0);
  test::write_file(dir / "bad.s", std::string("\tmov\tr99,#1\n"));
  auto run = [&](const std::string& input) {
    std::string command = "cd '" + dir.path().string() + "' && env -u KIVRO_RUNTIME_DIR '" KIVRO_RUN_PROGRAM "' " +
                          input + " > out.txt 2> err.txt";
    int status = std::system(command.c_str());
    return std::pair{WIFEXITED(status) ? WEXITSTATUS(status) : -1, test::read_file(dir / "out.txt")};
  };
  EXPECT_EQ(run("p.s"), std::pair(3, std::string("hi\n")));
  EXPECT_EQ(run("bad.s").first, 200);  // the assembler's error
  EXPECT_EQ(run("").first, 202);       // no program named
  EXPECT_EQ(run("--rom missing p.s").first, 202);  // no such directory for the file services
}

// The reload removal pass must keep the frame-top reload of the second
// OP_STORE_ARG: OP_SET_FRAME_TOP moved the frame top in between (with its op
// label pruned), so a removed reload would store 7 at the old frame top.
TEST(PostPass, ArgumentStoredAfterTheFrameTopMoves) {
  if (require_tools()) return;
  std::string body = "push_byte 5\nstore_arg 8\nset_frame_top 0x30000\npush_byte 7\nprint_int\n";
  std::vector<uint8_t> program = assemble_program(program_source(body));
  EXPECT_EQ(interpret(program).output, "7\n");
  NativeResult result = run_native({program}).at(0);
  EXPECT_EQ(result.output, "7\n") << result.assembly;
}

INSTANTIATE_TEST_SUITE_P(Programs, Handwritten, ::testing::ValuesIn(handwritten_programs()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace kivro::exec
