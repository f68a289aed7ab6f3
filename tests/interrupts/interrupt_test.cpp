// Each tool that writes a file, stopped at random moments of a run on a
// large input: by SIGINT, SIGTERM, SIGHUP or SIGQUIT, by SIGKILL, with its
// temporary file named from the start where unnamed files are refused, or
// with a signal it was started with ignored. Afterwards the working
// directory holds nothing new but the output, and the output is the earlier
// one exactly or the complete new one. A closed standard output does not
// stop a run.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <csignal>
#include <functional>
#include <map>
#include <random>
#include <thread>

#include "program_generator.h"
#include "support/test_support.h"

namespace kivro::test {
namespace {

namespace fs = std::filesystem;
using std::chrono::microseconds;

// Every path below a directory with a digest of its bytes; a directory's
// path ends in "/". A file that can't be read (under Wine, one whose
// deletion is pending until the server has closed the ended process's
// handles) gets a digest no content has, so the tree is not yet settled.
using Tree = std::map<std::string, size_t>;
constexpr size_t kUnreadable = 1;

Tree tree_of(const fs::path& dir) {
  Tree tree;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    std::string path = fs::relative(entry.path(), dir).string();
    if (entry.is_directory() && !entry.is_symlink()) {
      tree[path + "/"] = 0;
      continue;
    }
    try {
      tree[path] = std::hash<std::string>()(read_file(entry.path()));
    } catch (const std::exception&) {
      tree[path] = kUnreadable;
    }
  }
  return tree;
}

std::string bytes(size_t size, uint64_t seed) {
  std::string data(size, '\0');
  uint64_t x = seed * 0x9e3779b97f4a7c15 + 1;
  for (size_t i = 0; i < size; i += 8) {
    x = x * 6364136223846793005 + 1442695040888963407;
    memcpy(data.data() + i, &x, std::min<size_t>(8, size - i));
  }
  return data;
}

void file(const fs::path& path, const std::string& data) {
  fs::create_directories(path.parent_path());
  write_file(path, data);
}

// A tree of `dirs` directories of `files` files of `size` bytes under `root`.
void tree(const fs::path& root, int dirs, int files, size_t size) {
  for (int d = 0; d < dirs; ++d)
    for (int f = 0; f < files; ++f)
      file(root / ("d" + std::to_string(d)) / ("f" + std::to_string(f) + ".bin"), bytes(size, d * 100 + f));
}

struct WritingTool {
  const char* name;
  std::string program;
  std::vector<std::string> args;
  const char* output;
  // Makes the inputs and the earlier output in a directory.
  std::function<void(const fs::path&)> prepare;
  bool tree_output = false;  // vdltool extract: a tree, not one file
};

std::vector<WritingTool> writing_tools() {
  return {
      {"natcomp", NATCOMP_PATH, {"prog.bin"}, "prog.s",
       [](const fs::path& dir) {
         ProgramOptions options;
         options.target_size = 256 << 10;
         options.statements_per_function = 30;
         options.all_ops = false;
         std::vector<uint8_t> program = generate_program(options);
         write_file(dir / "prog.bin", program);
         write_file(dir / "prog.s", "earlier output");
       }},
      {"vandrel", VANDREL_PATH, {}, "vdl.pak",
       [](const fs::path& dir) {
         tree(dir / "Rom", 4, 3, 512 << 10);
         write_file(dir / "vdl.pak", "earlier output");
       }},
      {"gbalink", GBALINK_PATH, {}, "Kivro.gba",
       [](const fs::path& dir) {
         write_file(dir / "Kivro.bin", bytes(1 << 20, 1));
         write_file(dir / "vdl.pak", bytes(4 << 20, 2));
         write_file(dir / "Kivro.gba", "earlier output");
       }},
      {"kvasm", KVASM_PATH, {"prog.kvs", "prog.kbc"}, "prog.kbc",
       [](const fs::path& dir) {
         std::string source;
         for (int i = 0; i < 4000; ++i) source += "    push_byte 7\n    clear_stack\n";
         write_file(dir / "prog.kvs", source + "    end\n");
         write_file(dir / "prog.kbc", "earlier output");
       }},
      {"kvdis", KVDIS_PATH, {"prog.bin", "-o", "prog.kvs"}, "prog.kvs",
       [](const fs::path& dir) {
         ProgramOptions options;
         options.target_size = 512 << 10;
         write_file(dir / "prog.bin", generate_program(options));
         write_file(dir / "prog.kvs", "earlier output");
       }},
      // Into a directory that has a file of its own and one of the image's
      // directories already: only what the run created may go.
      {"vdltool extract", VDLTOOL_PATH, {"extract", "vdl.pak", "out"}, "out",
       [](const fs::path& dir) {
         tree(dir / "Rom", 6, 8, 64 << 10);
         RunResult packed = run_program(VANDREL_PATH, {}, dir);
         ASSERT_EQ(packed.status, 0) << packed.output;
         fs::remove_all(dir / "Rom");
         file(dir / "out" / "keep.txt", "earlier output");
         fs::create_directories(dir / "out" / "d3");
       },
       true},
  };
}

// The entries of `after` that are neither as before nor as after a
// complete run, each after a blank.
std::string unknown_entries(const Tree& after, const Tree& before, const Tree& complete) {
  std::string unknown;
  for (const auto& [path, digest] : after) {
    auto was = before.find(path);
    auto will = complete.find(path);
    if (!(was != before.end() && was->second == digest) && !(will != complete.end() && will->second == digest))
      unknown += " " + path;
  }
  return unknown;
}

// The directory once a stopped run's traces have settled: under Wine the
// server deletes the files of a process that ended a moment later.
Tree settled_tree(const fs::path& dir, const std::function<bool(const Tree&)>& settled) {
  Tree tree = tree_of(dir);
  // Up to ten seconds: on a loaded machine the server can take seconds.
  for (int i = 0; tools_under_wine() && !settled(tree) && i < 200; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    tree = tree_of(dir);
  }
  return tree;
}

// What the directory holds after an interrupted run: as before, or as after
// a complete one.
void expect_before_or_complete(const fs::path& dir, const Tree& before, const Tree& complete) {
  Tree after = settled_tree(dir, [&](const Tree& t) { return t == before || t == complete; });
  if (after == before || after == complete) return;
  std::string unknown = unknown_entries(after, before, complete);
  ADD_FAILURE() << "neither as before nor complete; unknown entries:" << (unknown.empty() ? " none (some missing)" : unknown);
}

// A killed tree extraction: every entry it left is one of the complete tree,
// each file complete; no temporary file.
void expect_part_of_complete(const fs::path& dir, const Tree& before, const Tree& complete) {
  Tree after = settled_tree(dir, [&](const Tree& t) { return unknown_entries(t, before, complete).empty(); });
  EXPECT_EQ(unknown_entries(after, before, complete), "");
}

struct Prepared {
  TempDir base;
  fs::path pristine;  // inputs and the earlier output
  Tree before;        // of the working directory
  Tree complete;      // after a complete run
  microseconds run_time{0};
};

// Runs the tool once to completion on a copy of its inputs (without the
// earlier output unless `earlier`).
void prepare(const WritingTool& tool, Prepared& p, bool earlier = true) {
  p.pristine = p.base / "pristine";
  fs::create_directories(p.pristine);
  tool.prepare(p.pristine);
  if (!earlier) fs::remove_all(p.pristine / tool.output);
  p.before = tree_of(p.pristine);
  // The shortest of three complete runs: a first run slowed by cold caches
  // would send most signals after the end of the runs that follow.
  fs::path dir = p.base / "complete";
  for (int run = 0; run < 3; ++run) {
    fs::remove_all(dir);
    fs::copy(p.pristine, dir, fs::copy_options::recursive);
    auto start = std::chrono::steady_clock::now();
    RunResult result = run_program(tool.program, tool.args, dir);
    auto time = std::chrono::duration_cast<microseconds>(std::chrono::steady_clock::now() - start);
    if (run == 0 || time < p.run_time) p.run_time = time;
    ASSERT_EQ(result.status, 0) << result.output;
  }
  p.complete = tree_of(dir);
  ASSERT_NE(p.complete, p.before);
}

struct Stop {
  int signal;
  microseconds after;
};

// Runs the tool on a fresh copy of its inputs, stopped as `stop` says; the
// directory it ran in.
fs::path run_stopped(const WritingTool& tool, const Prepared& p, const Stop& stop, const std::string& launcher,
                     RunResult& result) {
  fs::path dir = p.base / "run";
  fs::remove_all(dir);
  fs::copy(p.pristine, dir, fs::copy_options::recursive);
  RunOptions options{.signal = stop.signal, .signal_after = stop.after};
  if (launcher.empty()) {
    result = run_program(tool.program, tool.args, dir, options);
  } else {
    std::vector<std::string> command{launcher, tool.program};
    command.insert(command.end(), tool.args.begin(), tool.args.end());
    result = run_program(REFUSING_LAUNCHER_PATH, command, dir, options);
  }
  return dir;
}

constexpr int kRuns = 16;
constexpr int kInterrupts[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// Each tool stopped by each interrupt at random moments of its run. With
// `launcher` ("tmpfile") unnamed files are refused.
void interrupt_each_tool(const std::string& launcher) {
  std::mt19937 random(34);
  for (const WritingTool& tool : writing_tools()) {
    SCOPED_TRACE(tool.name);
    // Wine gives a program without a console no Ctrl-C event: a signal ends
    // Wine itself, and only the files the server deletes with their handles
    // are the system's to remove; an extracted tree stays.
    if (tools_under_wine() && tool.tree_output) continue;
    Prepared p;
    prepare(tool, p);
    if (testing::Test::HasFatalFailure()) return;
    std::uniform_int_distribution<int64_t> moment(0, p.run_time.count() * 3 / 4);
    int stopped = 0;
    for (int run = 0; run < kRuns; ++run) {
      int signal = kInterrupts[run % 4];
      Stop stop{signal, microseconds(moment(random))};
      SCOPED_TRACE("signal " + std::to_string(signal) + " after " + std::to_string(stop.after.count()) + " us");
      RunResult result;
      fs::path dir = run_stopped(tool, p, stop, launcher, result);
      expect_before_or_complete(dir, p.before, p.complete);
      if (result.signal == signal) {
        ++stopped;
      } else if (!tools_under_wine()) {
        // Too late: the run had completed.
        EXPECT_EQ(result.status, 0) << result.output;
        EXPECT_EQ(tree_of(dir), p.complete);
      }
    }
    // Most runs were stopped on the way (not under Wine, which reports
    // Ctrl-C as an exit status).
    if (!tools_under_wine()) {
      EXPECT_GE(stopped, kRuns / 4);
    }
  }
}

TEST(Interrupt, EachToolLeavesTheEarlierOutputOrTheCompleteOne) { interrupt_each_tool(""); }

TEST(Interrupt, TheSameWhereUnnamedFilesAreRefused) {
  KIVRO_SKIP_UNDER_WINE("the launcher is a Linux program");
  interrupt_each_tool("tmpfile");
}

// Whether the file system under the temporary directory takes unnamed files.
bool unnamed_files_work() {
#ifdef O_TMPFILE
  int fd = open(fs::temp_directory_path().c_str(), O_TMPFILE | O_WRONLY, 0600);
  if (fd < 0) return false;
  close(fd);
  return true;
#else
  return false;
#endif
}

// Killed outright, a tool leaves nothing: its file has no name until it is
// complete (under Wine the system deletes it with its handle). A killed
// extraction leaves complete files only. With no earlier output the file
// is named straight under the output's name; over an earlier one it is
// named beside it for the rename, and a kill in those two system calls
// would leave it there.
TEST(Interrupt, AKilledToolLeavesNoTemporaryFile) {
  if (!tools_under_wine() && !unnamed_files_work()) GTEST_SKIP() << "the file system refuses unnamed files";
  std::mt19937 random(9);
  for (const WritingTool& tool : writing_tools()) {
    SCOPED_TRACE(tool.name);
    // Under Wine the Windows extraction is not stopped in the moment
    // between keeping a file and renaming it; that moment is not tried.
    if (tools_under_wine() && tool.tree_output) continue;
    Prepared p;
    prepare(tool, p, false);
    if (testing::Test::HasFatalFailure()) return;
    std::uniform_int_distribution<int64_t> moment(0, p.run_time.count() * 3 / 4);
    for (int run = 0; run < kRuns / 2; ++run) {
      Stop stop{SIGKILL, microseconds(moment(random))};
      SCOPED_TRACE("after " + std::to_string(stop.after.count()) + " us");
      RunResult result;
      fs::path dir = run_stopped(tool, p, stop, "", result);
      if (tool.tree_output) {
        expect_part_of_complete(dir, p.before, p.complete);
      } else {
        expect_before_or_complete(dir, p.before, p.complete);
      }
    }
  }
}

// A signal ignored when the run starts (nohup, a background job) stays
// ignored: the run completes.
TEST(Interrupt, AnIgnoredSignalStaysIgnored) {
  KIVRO_SKIP_UNDER_WINE("Wine handles the signals itself");
  const WritingTool tool = writing_tools()[0];
  Prepared p;
  prepare(tool, p);
  fs::path dir = p.base / "run";
  fs::copy(p.pristine, dir, fs::copy_options::recursive);
  RunOptions options{.signal = SIGHUP, .signal_after = p.run_time / 2, .ignored_signals = {SIGHUP}};
  RunResult result = run_program(tool.program, tool.args, dir, options);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(tree_of(dir), p.complete);
}

// With standard output closed (`natcomp prog.bin | head -1`), a message that
// can't be written is dropped and the status is the run's.
TEST(ClosedOutput, TheRunCompletesOrFailsAsItWould) {
  const WritingTool natcomp = writing_tools()[0];
  Prepared p;
  prepare(natcomp, p);
  fs::path dir = p.base / "run";
  fs::copy(p.pristine, dir, fs::copy_options::recursive);
  RunResult result = run_program(natcomp.program, natcomp.args, dir, {.closed_output = true});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.signal, 0);
  EXPECT_EQ(tree_of(dir), p.complete);

  // A failing run still fails: gbalink without its inputs.
  TempDir empty;
  result = run_program(GBALINK_PATH, {}, empty.path(), {.closed_output = true});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.signal, 0);
  EXPECT_TRUE(fs::is_empty(empty.path()));

  // A listing that nobody reads.
  std::vector<WritingTool> tools = writing_tools();
  const WritingTool extract = *std::find_if(tools.begin(), tools.end(), [](const WritingTool& tool) {
    return std::string_view(tool.name) == "vdltool extract";
  });
  Prepared image;
  prepare(extract, image);
  result = run_program(VDLTOOL_PATH, {"list", "vdl.pak"}, image.pristine, {.closed_output = true});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.signal, 0);
}

}  // namespace
}  // namespace kivro::test
