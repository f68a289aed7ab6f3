// Output file naming from the command line.
#pragma once

#include <string>

namespace kivro {

// The input name with its extension replaced by ".s" (or ".s" appended when
// the last path part has no dot).
std::string default_output_name(const std::string& input);

// Applies every "-o NAME" among argv[2..]: any argument beginning "-o" takes
// the argument after it; the last one wins and a trailing "-o" is ignored.
void apply_output_option(int argc, char** argv, std::string& output);

}  // namespace kivro
