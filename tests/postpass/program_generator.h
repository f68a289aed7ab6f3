// Random byte-code programs that natcomp translates: functions with
// statements (assignments, ifs, loops, calls with arguments, service calls)
// over expressions whose stack stays within the eight evaluation registers.
// Every branch target is an op that has an op label. With `any_order`, any
// op may follow any op instead (any_order_program.cpp).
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
  // Ops in any order natcomp accepts, with large inline data and strings
  // right after literal loads and tests; only `seed` and `target_size` count.
  bool any_order = false;
};

std::vector<uint8_t> generate_program(const ProgramOptions& options);
std::vector<uint8_t> generate_any_order_program(const ProgramOptions& options);

}  // namespace kivro::test
