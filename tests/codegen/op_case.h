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
  std::vector<std::string> lines;  // emitted lines, as they read in the file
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
  EXPECT_EQ(lines_of(run.text), c.lines);
  EXPECT_EQ(run.reg_depth, c.depth_after);
  EXPECT_EQ(run.consumed, c.consumed);
  EXPECT_EQ(run.label_counter, c.label_after);
}

}  // namespace kivro::test
