/*
 * Derives the output name from the input path and lets "-o" replace it.
 */
#include "driver/command_line.h"

namespace kivro {

std::string default_output_name(const std::string& input) {
  for (size_t i = input.size(); i-- > 0;) {
    char c = input[i];
    if (c == '.') return input.substr(0, i) + ".s";
    // A dot before the last separator belongs to a directory: "a.b/prog" gives "a.b/prog.s".
    if (c == '\\' || c == '/' || c == ':') break;
  }
  return input.empty() ? input : input + ".s";
}

void apply_output_option(int argc, char** argv, std::string& output) {
  for (int i = 2; i < argc; ++i) {
    if (argv[i][0] == '-' && argv[i][1] == 'o' && i + 1 < argc) output = argv[i + 1];
  }
}

}  // namespace kivro
