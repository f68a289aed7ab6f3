// Hand-written programs with known output, run natively under qemu-arm and in
// the reference interpreter; together they execute every op family.
#include <gtest/gtest.h>

#include <map>

#include "handwritten_programs.h"
#include "interpreter.h"
#include "native_run.h"
#include "program_text.h"

namespace kivro::exec {
namespace {

// All programs run natively in one batch, the first time any case needs it.
const std::map<std::string, NativeResult>& native_results() {
  static const std::map<std::string, NativeResult> results = [] {
    std::vector<std::vector<uint8_t>> programs;
    for (const HandProgram& p : handwritten_programs()) programs.push_back(assemble_program(p.source));
    std::vector<NativeResult> runs = run_native(programs);
    std::map<std::string, NativeResult> by_name;
    for (size_t i = 0; i < runs.size(); ++i) by_name[handwritten_programs()[i].name] = runs[i];
    return by_name;
  }();
  return results;
}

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
  const NativeResult& result = native_results().at(p.name);
  ASSERT_TRUE(result.translated) << result.diagnostics;
  EXPECT_EQ(result.output, p.output) << result.diagnostics << "\n" << result.assembly;
  EXPECT_EQ(result.status, p.status) << result.diagnostics;
}

INSTANTIATE_TEST_SUITE_P(Programs, Handwritten, ::testing::ValuesIn(handwritten_programs()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace kivro::exec
