// The hand-written execution programs: byte-code source, expected output and
// exit status.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace kivro::exec {

struct HandProgram {
  std::string name;    // a test name: letters, digits, underscores
  std::string source;  // readable byte-code with the shorthands of program_text.h
  std::string output;
  int status = 0;
};

const std::vector<HandProgram>& handwritten_programs();

// Test parameters print as their name.
inline void PrintTo(const HandProgram& p, std::ostream* os) { *os << p.name; }

}  // namespace kivro::exec
