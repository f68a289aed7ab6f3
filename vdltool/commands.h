// The command line of vdltool: list, extract and check.
#pragma once

#include <string>
#include <vector>

namespace kivro::vdltool {

// Input files larger than this are refused (a cartridge holds at most 32 MiB).
inline constexpr uint64_t kMaxInputSize = 64 * 1024 * 1024;
// check prints at most this many problems, then how many more there are.
inline constexpr size_t kMaxShownProblems = 1000;

// The whole run on the arguments after the program name; returns the exit status.
int run(const std::vector<std::string>& args);

}  // namespace kivro::vdltool
