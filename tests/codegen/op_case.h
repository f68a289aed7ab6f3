// One op translated on its own: bytes in, exact lines and translator state out.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace kivro::test {

struct OpCase {
  const char* what;
  std::vector<uint8_t> bytes;      // the op byte and everything after it
  int depth;                       // reg_depth before the op
  std::vector<std::string> lines;  // emitted lines, as they read in the file; empty: no text
  int depth_after;
  size_t consumed;                 // op byte included
  int label = 1;                   // label_counter before
  int label_after = 1;
  size_t offset = 0x30;            // file offset of the op byte
};

inline void expect_op(const OpCase& c) {
  SCOPED_TRACE(c.what);
  OpRun run = run_op(c.bytes, c.depth, c.label, c.offset);
  EXPECT_TRUE(run.ok);
  if (c.lines.empty())
    EXPECT_EQ(run.text, "");
  else
    EXPECT_EQ(lines_of(run.text), c.lines);
  EXPECT_EQ(run.reg_depth, c.depth_after);
  EXPECT_EQ(run.consumed, c.consumed);
  EXPECT_EQ(run.label_counter, c.label_after);
}

// The common shape: the bytes are exactly the op and its operands, and no
// local label is taken.
struct GeneratorCase {
  const char* what;
  std::vector<uint8_t> bytes;
  int reg_depth;
  std::vector<std::string> lines;
  int reg_depth_after;
};

inline void expect_generator(const GeneratorCase& c) {
  expect_op({c.what, c.bytes, c.reg_depth, c.lines, c.reg_depth_after, c.bytes.size()});
}

}  // namespace kivro::test
