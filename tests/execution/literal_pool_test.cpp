// Large functions, large inline data and large inline strings: every literal
// load must reach a pool, so these programs assemble and compute the right
// values only with the pool islands the translator places.
#include <gtest/gtest.h>

#include <string>

#include "interpreter.h"
#include "native_run.h"
#include "program_text.h"

namespace kivro::exec {
namespace {

// Runs the interpreter first, so a wrong expectation shows even on a machine without the cross
// tools. A fatal assertion leaves only this helper, which each test calls last.
void expect_runs(const std::vector<uint8_t>& program, const std::string& expected) {
  InterpretResult reference = interpret(program);
  ASSERT_TRUE(reference.ok) << reference.error;
  EXPECT_EQ(reference.output, expected);
  if (require_tools()) return;
  NativeResult result = run_native({program}, 30).at(0);
  ASSERT_TRUE(result.translated) << result.diagnostics;
  EXPECT_EQ(result.status, 0) << result.diagnostics;
  EXPECT_EQ(result.output, expected) << result.diagnostics;
  // Right output alone would not show that a pool was placed amid the code, so a program that
  // became too small must fail here.
  EXPECT_NE(result.assembly.find("\t.ltorg\n.L"), std::string::npos) << "no pool island was needed";
}

TEST(LiteralPools, AFunctionOfTenThousandStatementsWithLiteralLoads) {
  std::string body;
  uint32_t sum = 0;
  for (uint32_t i = 0; i < 10000; ++i) {
    // The multiplier is odd, so all 10000 values differ even after wrapping at 2^32 and no two
    // loads can share a literal.
    uint32_t k = 0x12345678u + i * 0x01010101u;  // never a rotated 8-bit value
    sum += k;
    // Adds k to local 16, as mode 0x80 makes the pushed 16 a frame offset. The expected sum needs
    // that local to start at zero.
    body += "push_byte 16\nload_local_word 16\npush_word " + std::to_string(k) + "\nadd\nstore 0x80\nclear_stack\n";
  }
  body += "load_local_word 16\nprint_int\n";
  expect_runs(assemble_program(program_source(body)), std::to_string(static_cast<int32_t>(sum)) + "\n");
}

TEST(LiteralPools, SixtyFourKibOfInlineDataAfterTheFrameTopIsSet) {
  std::string data;
  for (int i = 0; i < 65535; ++i) data += " " + std::to_string((i * 7 + 3) & 0xff);
  std::string source = "set_frame_top 0x10000\ncopy_inline_data 0x20000 [" + data +
                       "]\njump main\nmain:\nfunc_enter 64\n"
                       "load_global_byte 0x20000\nprint_int\n"
                       "load_global_byte 0x28000\nprint_int\n"
                       "load_global_byte 0x2fffe\nprint_int\n"
                       "push_byte 0\nexit\nend\n";
  // Gives 3, 3 and 245 for the three indexes read; the last of the 65535 bytes lies at 0x2fffe.
  auto byte_at = [](int i) { return std::to_string((i * 7 + 3) & 0xff) + "\n"; };
  expect_runs(assemble_program(source), byte_at(0) + byte_at(0x8000) + byte_at(0xfffe));
}

TEST(LiteralPools, LargeInlineStringsAfterLiteralLoads) {
  std::string body, expected;
  for (int s = 0; s < 4; ++s) {
    // The lengths are 3000, 4500, 6000 and 7500 bytes, so the inline text between word literals
    // keeps growing.
    std::string text(3000 + 1500 * s, static_cast<char>('a' + s));
    body += "push_word 0x12345678\nstore_arg 12\npush_string \"" + text + "\"\nprint_string\n";
    expected += text;
  }
  expect_runs(assemble_program(program_source(body)), expected);
}

}  // namespace
}  // namespace kivro::exec
