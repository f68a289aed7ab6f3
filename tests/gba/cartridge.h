// Builds cartridges with examples/gba-runtime/make-cartridge.sh (the whole
// pipeline: kvasm, natcomp, the ARM tools, vandrel, gbalink) and boots them
// with the headless harness.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace kivro::test {

// Skips the test when the cross compiler or the harness (libmgba) is missing,
// and fails it instead when the CI environment variable is set.
class GbaPipeline : public ::testing::Test {
 protected:
  void SetUp() override;
};

struct CartridgeSource {
  std::string program;                        // .kvs source text, or ARM assembly when `assembly` is set
  bool assembly = false;
  std::map<std::string, std::string> files;  // Rom/ tree: relative path -> content
  int pad = 0;                                // bytes of constant data added to the runtime image
};

struct Outcome {
  int status = -1;
  std::string output;  // stdout and stderr, merged
};

// Runs make-cartridge.sh with `args` and the tools of this build; a non-empty
// `locale` is set as LC_ALL.
Outcome make_cartridge(const std::vector<std::string>& args, const std::string& locale = "");

// Builds dir/out/Kivro.gba; `status` is the build script's exit status.
Outcome build_cartridge(const TempDir& dir, const CartridgeSource& source, const std::string& locale = "");

// Boots dir/out/Kivro.gba; `output` holds the program's output followed by
// any message of the harness.
Outcome run_cartridge(const TempDir& dir, int frames = 0);

}  // namespace kivro::test
