/*
 * Writes byte-code programs into a temporary directory, translates and runs them through a
 * generated shell script, and collects the results by index. The files p0.bc, p0.s, p0.status and
 * so on are the only link between the script and the C++ code, so their names must agree on both
 * sides. Callers check the tools with require_tools() first, since run_native() does not look for
 * them itself.
 */
#include "native_run.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "support/test_support.h"
#include "text/messages.h"

namespace kivro::exec {
namespace {

constexpr int kParallelRuns = 2;

// The script leaves out some files when translation fails, so a missing file is an expected case
// and reads as empty.
std::string read_or_empty(const std::filesystem::path& path) {
  return std::filesystem::exists(path) ? test::read_file(path) : std::string();
}

}  // namespace

std::string missing_tools() {
  std::string missing;
  for (const char* tool : {"arm-none-eabi-as", "arm-none-eabi-gcc", "qemu-arm", "timeout", "xargs"})
    if (!test::have_tool(tool)) missing += std::string(tool) + " ";
  for (const char* object : {"start.o", "services.o"})
    if (!std::filesystem::exists(std::filesystem::path(KIVRO_RUNTIME_DIR) / object))
      missing += std::string("runtime object ") + object + " ";
  return missing;
}

bool require_tools() {
  std::string missing = missing_tools();
  if (missing.empty()) return false;
  if (std::getenv("CI")) {
    ADD_FAILURE() << "missing in CI: " << missing;
  } else {
    // GTEST_SKIP returns from the enclosing function without a value, which a bool function cannot
    // do; the lambda confines that return, and the caller still gets true.
    [&] { GTEST_SKIP() << "missing: " << missing; }();
  }
  return true;
}

std::vector<NativeResult> run_native(const std::vector<std::vector<uint8_t>>& programs, int timeout_seconds) {
  test::TempDir dir;
  for (size_t i = 0; i < programs.size(); ++i) test::write_file(dir / ("p" + std::to_string(i) + ".bc"), programs[i]);
  // Each program: natcomp, then run-program.sh when natcomp reported success.
  test::write_file(dir / "success.txt", std::string(msg::kSuccess.gbk, std::strlen(msg::kSuccess.gbk) - 1) + "\n");
  // KIVRO_NATCOMP names another translator to check, such as an older build.
  const char* natcomp = std::getenv("KIVRO_NATCOMP") ? std::getenv("KIVRO_NATCOMP") : NATCOMP_PATH;
  // Without the success text the script stops before writing p$i.status, so that file marks a
  // translated program. Its final echo makes the script succeed whatever the program's exit
  // status, which keeps one failing program from making xargs report an error.
  test::write_file(dir / "run-one.sh",
                   "i=$1\n'" + std::string(natcomp) +
                       "' p$i.bc -o p$i.s > p$i.nat 2>&1\n"
                   "LC_ALL=C grep -qF -f success.txt p$i.nat || exit 0\n"
                   "KIVRO_RUNTIME_DIR='" KIVRO_RUNTIME_DIR "' '" KIVRO_RUN_PROGRAM "' p$i.s " +
                       std::to_string(timeout_seconds) +
                       " > p$i.out 2> p$i.err\n"
                       "echo $? > p$i.status\n");
  std::string command = "cd '" + dir.path().string() + "' && seq 0 " + std::to_string(static_cast<long>(programs.size()) - 1) +
                        " | xargs -P " + std::to_string(kParallelRuns) + " -n 1 sh run-one.sh";
  // With no programs the sequence would run from 0 to -1, so the command is not started. A failure
  // here is not fatal: the results that exist are still collected.
  if (!programs.empty() && std::system(command.c_str()) != 0) ADD_FAILURE() << "running the programs failed: " << command;

  std::vector<NativeResult> results(programs.size());
  for (size_t i = 0; i < programs.size(); ++i) {
    NativeResult& result = results[i];
    std::string stem = "p" + std::to_string(i);
    std::string status = read_or_empty(dir / (stem + ".status"));
    result.assembly = read_or_empty(dir / (stem + ".s"));
    result.translated = !status.empty();
    if (!result.translated) {
      result.diagnostics = read_or_empty(dir / (stem + ".nat"));
      continue;
    }
    result.status = std::atoi(status.c_str());
    result.output = read_or_empty(dir / (stem + ".out"));
    result.diagnostics = read_or_empty(dir / (stem + ".err"));
  }
  return results;
}

}  // namespace kivro::exec
