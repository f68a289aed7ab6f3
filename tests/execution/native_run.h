// Runs byte-code programs natively: natcomp, then tests/runtime/run-program.sh
// (assemble, link with the test runtime and libgcc, qemu-arm with a timeout).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kivro::exec {

struct NativeResult {
  bool translated = false;  // natcomp reported success
  int status = -1;          // program exit status, or run-program.sh's own (124 timeout, 200 as, 201 link)
  std::string output;       // the program's stdout
  std::string diagnostics;  // natcomp's output when it failed, else the tools' stderr
  std::string assembly;     // the translated text
};

// Empty when the cross tools, qemu-arm and the prebuilt runtime are there;
// otherwise what is missing.
std::string missing_tools();

// Skips the current test when tools are missing, or fails it when the
// environment variable CI is set. Use as: if (require_tools()) return;
bool require_tools();

// Runs every program (two at a time) and returns the results in order.
std::vector<NativeResult> run_native(const std::vector<std::vector<uint8_t>>& programs, int timeout_seconds = 10);

}  // namespace kivro::exec
