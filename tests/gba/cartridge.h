// Builds cartridges with examples/gba-runtime/make-cartridge.sh (the whole
// pipeline: kvasm, natcomp, the ARM tools, vandrel, gbalink) and boots them
// with the headless harness; runs the same programs on the qemu test runtime.
// Programs call the services of examples/runtime-common/services.h.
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

// A .kvs program whose main function is `body`.
std::string in_main(const std::string& body);
// Calls service `slot` with the value that `ops` leave on the stack as its
// argument and drops the result.
std::string call(int slot, const std::string& ops);
std::string print_text(const std::string& literal);  // a push_string literal, quotes included
std::string print_int(const std::string& ops);       // the value and a line end
std::string print_char(char c);
// A push_string literal of any bytes (every byte as a \x escape).
std::string string_literal(const std::string& bytes);

// The check that the console and emulators make of a cartridge header: bytes
// 0xa0 to 0xbd add up to -0x19 (mod 256). `image` holds at least 0xbe bytes.
inline bool header_check_holds(const std::string& image) {
  unsigned sum = 0x19;
  for (size_t i = 0xa0; i <= 0xbd; ++i) sum += static_cast<unsigned char>(image[i]);
  return (sum & 0xff) == 0;
}

// Runs make-cartridge.sh with `args` and the tools of this build; a non-empty
// `locale` is set as LC_ALL.
Outcome make_cartridge(const std::vector<std::string>& args, const std::string& locale = "");

// Builds dir/out/Kivro.gba; `status` is the build script's exit status.
Outcome build_cartridge(const TempDir& dir, const CartridgeSource& source, const std::string& locale = "");

// Boots dir/out/Kivro.gba; `output` holds the program's output followed by
// any message of the harness. A non-empty `screenshot` is passed on as
// --screenshot.
Outcome run_cartridge(const TempDir& dir, int frames = 0, const std::string& screenshot = "");

// Skips the test when qemu-arm is missing, fails it in CI (use with
// GbaPipeline, which checks the cross compiler).
#define KIVRO_REQUIRE_QEMU() KIVRO_REQUIRE_TOOL("qemu-arm")

// Translates dir/program.kvs (written from `source`) with kvasm and natcomp
// and runs it on the qemu test runtime with `rom` as the directory of its
// files; `output` is the program's stdout, then its stderr.
Outcome run_on_qemu(const TempDir& dir, const std::string& source, const std::filesystem::path& rom);

}  // namespace kivro::test
