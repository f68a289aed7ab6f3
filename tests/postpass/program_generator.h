// Random byte-code programs that natcomp translates: functions with
// statements (assignments, ifs, loops, calls with arguments, service calls)
// over expressions whose stack stays within the eight evaluation registers.
// Every branch target is an op that has an op label.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kivro::test {

struct ProgramOptions {
  uint32_t seed = 1;
  size_t target_size = 2048;        // functions are added until the program is this long
  int statements_per_function = 12;
  // Every op that natcomp has a generator for (floats, narrowing, inline
  // data, tests of several entries, branches to a branch behind a test);
  // otherwise a mix like compiled code: integer expressions, comparisons
  // feeding branches, calls with arguments.
  bool all_ops = true;
};

std::vector<uint8_t> generate_program(const ProgramOptions& options);

}  // namespace kivro::test
