// Each tool run under address-space limits from the lowest at which it starts
// at all up to one at which it succeeds. At every level the run either
// succeeds with the right output or prints the tool's memory message, exits
// with status 1, leaves no temporary file and the earlier output as it was;
// it never aborts. natcomp's post-pass is the exception its manual page gives:
// without memory for it, the complete translation is written and the run
// ends as a success after the memory message. (Working on the translation in
// place with the op labels the translator noted, the post-pass needs hardly
// any memory of its own, so no limit may reach that phase on its own.)
//
// AddressSanitizer reserves far more address space than any limit here
// allows, so these tests are skipped in sanitizer builds.
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <functional>
#include <map>

#include "bytecode/program_builder.h"
#include "fault_fixture.h"
#include "gbalink/messages.h"
#include "postpass/postpass.h"
#include "text/messages.h"
#include "vandrel/messages.h"

#if defined(__SANITIZE_ADDRESS__)
#define KIVRO_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KIVRO_ASAN 1
#endif
#endif

namespace kivro::faults {
namespace {

constexpr long kKiB = 1024;
constexpr long kMiB = 1024 * kKiB;
constexpr long kPage = 4 * kKiB;  // limits are whole pages

// How far a run got; later phases need more memory.
enum class Reached {
  not_started,       // the program could not be loaded
  out_of_memory,     // the memory message, status 1, the earlier output kept
  postpass_skipped,  // natcomp: translated, but no memory for the post-pass
  done,              // success with the right output
};

// Runs a tool at address-space limits, each at most once; `run` checks the
// outcome at one limit and says how far it got.
class Sweep {
 public:
  explicit Sweep(std::function<Reached(long)> run) : run_(std::move(run)) {}

  Reached at(long limit) {
    auto found = seen_.find(limit);
    if (found != seen_.end()) return found->second;
    SCOPED_TRACE("address space limit " + std::to_string(limit / kKiB) + " KiB");
    return seen_[limit] = run_(limit);
  }

  // The lowest limit in (low, high], to `resolution`, at which a run gets to
  // `goal`; `high` is doubled first until it does.
  long lowest_reaching(Reached goal, long low, long high, long resolution) {
    while (at(high) < goal) {
      low = high;
      high *= 2;
      if (high > 4096 * kMiB) {
        ADD_FAILURE() << "no run got far enough below 4 GiB";
        return low;
      }
    }
    while (high - low > resolution) {
      long middle = (low + high) / 2 / kPage * kPage;
      if (middle <= low) break;
      (at(middle) >= goal ? high : low) = middle;
    }
    return high;
  }

  // From the lowest limit at which the tool starts, through the lowest at
  // which it gets to each phase of `phases` (in order), with `levels` evenly
  // spaced limits between each two of these. Each such lowest limit must
  // reach exactly its phase: the tool fails at once with the memory message,
  // and every phase is seen.
  void run_through(const std::vector<Reached>& phases, int levels, long resolution) {
    std::vector<long> bounds{lowest_reaching(Reached::out_of_memory, kMiB, 8 * kMiB, kPage)};
    EXPECT_EQ(at(bounds[0]), Reached::out_of_memory) << "the lowest level that starts must fail at once";
    for (Reached phase : phases) {
      bounds.push_back(lowest_reaching(phase, bounds.back(), 2 * bounds.back(), resolution));
      EXPECT_EQ(at(bounds.back()), phase) << "phase " << static_cast<int>(phase) << " never reached on its own";
    }
    for (size_t i = 0; i + 1 < bounds.size(); ++i)
      for (int k = 1; k < levels; ++k) at(bounds[i] + (bounds[i + 1] - bounds[i]) * k / levels / kPage * kPage);
    for (auto [limit, reached] : seen_) {
      if (limit >= bounds[0]) {
        EXPECT_NE(reached, Reached::not_started) << "did not start at " << limit / kKiB << " KiB";
      }
    }
  }

 private:
  std::function<Reached(long)> run_;
  std::map<long, Reached> seen_;
};

bool skip_under_sanitizers() {
#ifdef KIVRO_ASAN
  return true;
#else
  return false;
#endif
}

// A run that did not start, having written nothing: the dynamic loader could
// not map the libraries (its message went to stderr), or the kernel could not
// map a static executable, which it then kills with SIGSEGV.
bool not_started(const test::RunResult& r) {
  return r.output.empty() && (r.status == 127 || r.signal == SIGSEGV);
}

// A run that printed the memory message: status 1, no temporary file left
// beside `names`, and `output` still the earlier one.
Reached failed_run(const test::RunResult& r, const Workdir& dir, const std::string& output,
                   const std::set<std::string>& names) {
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(names_in(dir.path()), names);
  EXPECT_EQ(test::read_file(dir / output), "earlier output");
  return Reached::out_of_memory;
}

// vandrel and gbalink: run at `limit` in `dir` over an earlier `output`,
// which a success replaces by `expected` silently.
Reached run_silent_tool(const char* program, const Workdir& dir, const std::string& output,
                        const std::string& expected, const char* out_of_memory, long limit) {
  dir.file(output, "earlier output");
  const std::set<std::string> names = names_in(dir.path());
  test::RunResult r = test::run_program(program, {}, dir.path(), {.address_space_limit = limit});
  if (not_started(r)) return Reached::not_started;
  if (r.output == out_of_memory) return failed_run(r, dir, output, names);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, "");
  EXPECT_EQ(names_in(dir.path()), names);
  EXPECT_TRUE(test::read_file(dir / output) == expected);
  return Reached::done;
}

// A program of a few MiB whose translation and post-pass both need memory
// well beyond the first allocations: a global compared, tested and branched
// on, then a service call, over and over.
std::vector<uint8_t> large_program() {
  ProgramBuilder b;
  b.end();
  while (b.offset() < kMiB) {
    ProgramBuilder::Label next = b.label();
    b.op(OP_LOAD_GLOBAL_WORD, {0x40u}).op(OP_CMP_LT_IMM, {10u}).op(OP_TEST).op(OP_JUMP_IF_ZERO, {next});
    b.bind(next).service(1).op(OP_CLEAR_STACK);
  }
  return b.end().build();
}

TEST(LowMemory, NatcompFailsCleanlyAtEveryLevel) {
  if (skip_under_sanitizers()) GTEST_SKIP() << "sanitizer builds can't run under an address-space limit";
  Workdir dir;
  std::vector<uint8_t> program = large_program();
  dir.file("prog.bin", std::string(program.begin(), program.end()));
  test::Translation translation = test::translate_in_memory(program);
  ASSERT_TRUE(translation.ok);
  const std::string optimised = optimise_text(translation.text);
  const std::string banners = std::string(msg::kBanner.gbk) + msg::kBannerTool.gbk;
  const std::set<std::string> names{"prog.bin", "prog.s"};

  Sweep sweep([&](long limit) {
    dir.file("prog.s", "earlier output");
    test::RunResult r = test::run_program(NATCOMP_PATH, {"prog.bin"}, dir.path(), {.address_space_limit = limit});
    if (not_started(r)) return Reached::not_started;
    if (r.output == banners + msg::kOutOfMemory.gbk)
      return failed_run(r, dir, "prog.s", names);
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(names_in(dir.path()), names);
    const std::string left = test::read_file(dir / "prog.s");
    if (r.output == banners + msg::kOutOfMemory.gbk + msg::kSuccess.gbk) {
      EXPECT_TRUE(left == translation.text) << "prog.s begins: " << left.substr(0, 40);
      return Reached::postpass_skipped;
    }
    EXPECT_EQ(r.output, banners + msg::kSuccess.gbk);
    EXPECT_TRUE(left == optimised) << "prog.s begins: " << left.substr(0, 40);
    return Reached::done;
  });
  sweep.run_through({Reached::done}, 8, 256 * kKiB);
}

TEST(LowMemory, VandrelFailsCleanlyAtEveryLevel) {
  if (skip_under_sanitizers()) GTEST_SKIP() << "sanitizer builds can't run under an address-space limit";
  // A directory of many entries, whose listing and records need memory
  // well after the temporary file was created, and file data; the image is
  // larger than the copy buffer.
  Workdir dir;
  fs::create_directories(dir / "Rom/many");
  for (int i = 0; i < 8000; ++i) std::ofstream(dir / ("Rom/many/f" + std::to_string(i)));
  for (int i = 0; i < 20; ++i) dir.file("Rom/data/d" + std::to_string(i), std::string(10000, static_cast<char>('a' + i)));
  ASSERT_EQ(test::run_program(VANDREL_PATH, {}, dir.path()).status, 0);
  const std::string image = test::read_file(dir / "vdl.pak");
  ASSERT_GT(image.size(), 256u * kKiB);
  Sweep sweep([&](long limit) {
    return run_silent_tool(VANDREL_PATH, dir, "vdl.pak", image, vandrel::msg::kOutOfMemory.gbk, limit);
  });
  sweep.run_through({Reached::done}, 8, kPage);
}

TEST(LowMemory, GbalinkFailsCleanlyAtEveryLevel) {
  if (skip_under_sanitizers()) GTEST_SKIP() << "sanitizer builds can't run under an address-space limit";
  Workdir dir;
  std::string runtime(300 * kKiB + 5, '\0'), disk(100 * kKiB, '\0');
  for (size_t i = 0; i < runtime.size(); ++i) runtime[i] = static_cast<char>(i * 7 + 1);
  for (size_t i = 0; i < disk.size(); ++i) disk[i] = static_cast<char>(i * 13 + 2);
  dir.file("Kivro.bin", runtime);
  dir.file("vdl.pak", disk);
  const std::string cartridge = runtime + std::string(4096 - 5, '\0') + disk;
  Sweep sweep([&](long limit) {
    return run_silent_tool(GBALINK_PATH, dir, "Kivro.gba", cartridge, gbalink::msg::kOutOfMemory.gbk, limit);
  });
  sweep.run_through({Reached::done}, 8, kPage);
}

}  // namespace
}  // namespace kivro::faults
