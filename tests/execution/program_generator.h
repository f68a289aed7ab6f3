// Random terminating byte-code programs for the differential test: a few
// functions that call only functions defined before them, loops with bounded
// counters, every function returning one value, at most eight evaluation
// entries, output through the print services, and a final dump of every
// global. The same seed always gives the same program.
#pragma once

#include <cstdint>
#include <vector>

namespace kivro::exec {

struct GeneratorOptions {
  // Most evaluation entries (operands included) live when an op calls a
  // library routine: eight allows library calls at any depth; five keeps
  // every entry in r4 to r8, which the routines themselves preserve.
  int max_library_entries = 8;
};

std::vector<uint8_t> generate_program(uint64_t seed, const GeneratorOptions& options = {});

}  // namespace kivro::exec
