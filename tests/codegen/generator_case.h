// A generator run on one op: bytes in, exact lines and translator state out.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace kivro::test {

struct GeneratorCase {
  const char* what;
  std::vector<uint8_t> bytes;  // the op byte and all its operand bytes, nothing after
  int reg_depth;
  std::vector<std::string> lines;  // empty: the op emits nothing at all
  int reg_depth_after;
};

// Exact lines, the new depth, every given byte consumed, no local label taken.
inline void expect_generator(const GeneratorCase& c) {
  SCOPED_TRACE(c.what);
  OpRun run = run_op(c.bytes, c.reg_depth);
  ASSERT_TRUE(run.ok);
  if (c.lines.empty())
    EXPECT_EQ(run.text, "");
  else
    EXPECT_EQ(lines_of(run.text), c.lines);
  EXPECT_EQ(run.reg_depth, c.reg_depth_after);
  EXPECT_EQ(run.consumed, c.bytes.size());
  EXPECT_EQ(run.label_counter, 1);
}

}  // namespace kivro::test
