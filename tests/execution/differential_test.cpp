// Generated programs run natively under qemu-arm and in the reference
// interpreter must print the same and end with the same status.
//
// Replay one program:     KIVRO_DIFF_SEED=1234 ./test_execution --gtest_filter='Differential.*'
// Run another range:      KIVRO_DIFF_FIRST=5000 KIVRO_DIFF_COUNT=2000 ./test_execution ...
// Library calls shallow:  KIVRO_DIFF_LIBRARY_ENTRIES=5 (default 8: at any depth)
// Another translator:     KIVRO_NATCOMP=path/to/natcomp
// A failing program's byte-code and assembly are written to the working
// directory as diff-<seed>.bin and diff-<seed>.s.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "interpreter.h"
#include "native_run.h"
#include "program_generator.h"
#include "support/test_support.h"

namespace kivro::exec {
namespace {

constexpr uint64_t kFirstSeed = 1;
constexpr uint64_t kSeedCount = 300;
// Programs that make a NaN have no single expected output and are left out;
// more than this share of them means the generator lost its aim.
constexpr double kMaxNanShare = 0.1;

uint64_t environment_number(const char* name, uint64_t otherwise) {
  const char* value = std::getenv(name);
  return value ? std::strtoull(value, nullptr, 0) : otherwise;
}

std::vector<uint64_t> seeds() {
  if (std::getenv("KIVRO_DIFF_SEED")) return {environment_number("KIVRO_DIFF_SEED", 0)};
  uint64_t first = environment_number("KIVRO_DIFF_FIRST", kFirstSeed);
  uint64_t count = environment_number("KIVRO_DIFF_COUNT", kSeedCount);
  std::vector<uint64_t> list;
  for (uint64_t s = first; s < first + count; ++s) list.push_back(s);
  return list;
}

// The first line where two outputs differ, for the failure message.
std::string first_difference(const std::string& expected, const std::string& actual) {
  std::istringstream e(expected), a(actual);
  std::string el, al;
  for (int line = 1;; ++line) {
    bool more_e = static_cast<bool>(std::getline(e, el)), more_a = static_cast<bool>(std::getline(a, al));
    if (!more_e && !more_a) return "same lines, different line ends";
    if (!more_e || !more_a || el != al)
      return "line " + std::to_string(line) + ": interpreter \"" + (more_e ? el : "<end>") + "\", native \"" +
             (more_a ? al : "<end>") + "\"";
  }
}

TEST(Differential, SameSeedSameProgram) {
  EXPECT_EQ(generate_program(77), generate_program(77));
  EXPECT_NE(generate_program(77), generate_program(78));
}

TEST(Differential, GeneratedProgramsRunLikeTheInterpreter) {
  if (require_tools()) return;
  std::vector<uint64_t> kept_seeds;
  std::vector<std::vector<uint8_t>> programs;
  std::vector<InterpretResult> expected;
  size_t nan_programs = 0;
  GeneratorOptions options;
  options.max_library_entries =
      static_cast<int>(environment_number("KIVRO_DIFF_LIBRARY_ENTRIES", static_cast<uint64_t>(options.max_library_entries)));
  for (uint64_t seed : seeds()) {
    std::vector<uint8_t> program = generate_program(seed, options);
    InterpretResult result = interpret(program);
    if (result.nan) {
      ++nan_programs;
      continue;
    }
    ASSERT_TRUE(result.ok) << "seed " << seed << ": the generator made a program the interpreter rejects: "
                           << result.error;
    kept_seeds.push_back(seed);
    programs.push_back(std::move(program));
    expected.push_back(std::move(result));
  }
  EXPECT_LE(static_cast<double>(nan_programs), kMaxNanShare * static_cast<double>(nan_programs + programs.size()));

  std::vector<NativeResult> native = run_native(programs);
  for (size_t i = 0; i < programs.size(); ++i) {
    const NativeResult& n = native[i];
    const InterpretResult& e = expected[i];
    if (n.translated && n.output == e.output && n.status == e.status) continue;
    std::string stem = "diff-" + std::to_string(kept_seeds[i]);
    test::write_file(stem + ".bin", programs[i]);
    test::write_file(stem + ".s", n.assembly);
    ADD_FAILURE() << "seed " << kept_seeds[i] << " (replay with KIVRO_DIFF_SEED=" << kept_seeds[i]
                  << "; byte-code and assembly in " << stem << ".bin/.s)\n"
                  << (n.translated ? "" : "not translated: ") << n.diagnostics << "\nstatus: interpreter "
                  << e.status << ", native " << n.status << "\n"
                  << first_difference(e.output, n.output)
                  << (std::getenv("KIVRO_DIFF_SEED") ? "\ninterpreter output:\n" + e.output + "\nnative output:\n" + n.output
                                                     : std::string());
  }
}

}  // namespace
}  // namespace kivro::exec
