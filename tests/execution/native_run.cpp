#include "native_run.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "driver/messages.h"
#include "support/test_support.h"

namespace kivro::exec {
namespace {

constexpr int kParallelRuns = 2;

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
    [&] { GTEST_SKIP() << "missing: " << missing; }();
  }
  return true;
}

std::vector<NativeResult> run_native(const std::vector<std::vector<uint8_t>>& programs, int timeout_seconds) {
  test::TempDir dir;
  std::vector<NativeResult> results(programs.size());
  const std::string success(msg::kSuccess.gbk);
  std::string to_run;
  for (size_t i = 0; i < programs.size(); ++i) {
    std::string stem = "p" + std::to_string(i);
    test::write_file(dir / (stem + ".bc"), programs[i]);
    test::RunResult translation = test::run_program(NATCOMP_PATH, {stem + ".bc", "-o", stem + ".s"}, dir.path());
    NativeResult& result = results[i];
    result.translated = translation.status == 0 && translation.output.find(success) != std::string::npos;
    result.assembly = read_or_empty(dir / (stem + ".s"));
    if (result.translated)
      to_run += std::to_string(i) + "\n";
    else
      result.diagnostics = translation.output;
  }

  test::write_file(dir / "run-one.sh",
                   "i=$1\n"
                   "KIVRO_RUNTIME_DIR='" KIVRO_RUNTIME_DIR "' '" KIVRO_RUN_PROGRAM "' p$i.s " +
                       std::to_string(timeout_seconds) +
                       " > p$i.out 2> p$i.err\n"
                       "echo $? > p$i.status\n");
  test::write_file(dir / "indices", to_run);
  std::string command = "cd '" + dir.path().string() + "' && xargs -P " + std::to_string(kParallelRuns) +
                        " -n 1 sh run-one.sh < indices";
  if (std::system(command.c_str()) != 0) ADD_FAILURE() << "running the programs failed: " << command;

  for (size_t i = 0; i < programs.size(); ++i) {
    NativeResult& result = results[i];
    if (!result.translated) continue;
    std::string stem = "p" + std::to_string(i);
    std::string status = read_or_empty(dir / (stem + ".status"));
    result.status = status.empty() ? -1 : std::atoi(status.c_str());
    result.output = read_or_empty(dir / (stem + ".out"));
    result.diagnostics = read_or_empty(dir / (stem + ".err"));
  }
  return results;
}

}  // namespace kivro::exec
