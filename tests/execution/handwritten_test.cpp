// Hand-written programs with known output, run natively under qemu-arm and in
// the reference interpreter; together they execute every op family.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>

#include "handwritten_programs.h"
#include "interpreter.h"
#include "native_run.h"
#include "program_text.h"
#include "bytecode/source_assembler.h"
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

// The script as the README runs it: the runtime built from source, the
// program given as a translation, a .kvs source or a byte-code file.
TEST(RunProgramScript, BuildsTheRuntimeAndEndsWithTheProgramsStatus) {
  if (require_tools()) return;
  test::TempDir dir;
  std::string source = expand_shorthands(program_source("push_string \"hi\\n\"\nprint_string\npush_byte 3\nexit\n"));
  test::write_file(dir / "p.kvs", source);
  test::write_file(dir / "p.bc", assemble_source(source));
  ASSERT_EQ(test::run_program(NATCOMP_PATH, {"p.bc", "-o", "p.s"}, dir.path()).status, 0);
  test::write_file(dir / "bad.s", std::string("\tmov\tr99,#1\n"));
  test::write_file(dir / "bad.kvs", std::string("push_byte 300\n"));
  test::write_file(dir / "not-kivro.bc", std::string("not a program"));
  test::write_file(dir / "loop.kvs", std::string("loop: jump loop\nend\n"));
  struct Run {
    int status;
    std::string output, errors;
  };
  auto run = [&](const std::string& arguments) {
    std::string command = "cd '" + dir.path().string() + "' && env -u KIVRO_RUNTIME_DIR NATCOMP='" NATCOMP_PATH
                          "' KVASM='" KVASM_PATH "' '" KIVRO_RUN_PROGRAM "' " + arguments + " > out.txt 2> err.txt";
    int status = std::system(command.c_str());
    return Run{WIFEXITED(status) ? WEXITSTATUS(status) : -1, test::read_file(dir / "out.txt"),
               test::read_file(dir / "err.txt")};
  };
  for (const char* program : {"p.s", "p.kvs", "p.bc"}) {
    Run r = run(program);
    EXPECT_EQ(r.status, 3) << program << ": " << r.errors;
    EXPECT_EQ(r.output, "hi\n") << program;
  }
  EXPECT_EQ(run("bad.s").status, 200);               // the assembler's error
  EXPECT_EQ(run("").status, 202);                    // no program named
  EXPECT_EQ(run("--rom missing p.s").status, 202);   // no such directory for the file services
  EXPECT_EQ(run("bad.kvs").status, 203);             // kvasm's error
  Run refused = run("not-kivro.bc");                 // natcomp's error, shown readable
  EXPECT_EQ(refused.status, 203);
  EXPECT_NE(refused.errors.find("natcomp failed on not-kivro.bc"), std::string::npos) << refused.errors;
  Run endless = run("loop.kvs 1");
  EXPECT_EQ(endless.status, 124);
  EXPECT_NE(endless.errors.find("loop.kvs did not end within 1 s"), std::string::npos) << endless.errors;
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
