// Helpers shared by the test programs.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "text/failure.h"
#include "text/named_labels.h"

namespace kivro::test {

struct RunResult {
  int status = -1;         // exit status, or -1 when killed by a signal
  int signal = 0;          // the signal that killed it, or 0
  std::string output;      // everything written to stdout, CR LF read as LF
  std::string raw_output;  // the same as written
  std::string errors;      // everything written to stderr, unless it went to the terminal
};

struct RunOptions {
  long file_size_limit = -1;  // bytes; >= 0 sets RLIMIT_FSIZE so writes fail like a full disk
  long address_space_limit = -1;  // bytes; >= 0 sets RLIMIT_AS so allocations fail
  // Changes to the program's environment: a value sets the variable, none
  // removes it. KIVRO_MESSAGES is removed unless it is named here.
  std::vector<std::pair<std::string, std::optional<std::string>>> environment = {};
  // Standard output (and error) on a pseudo-terminal in raw mode, so that
  // the bytes arrive as written, instead of a pipe.
  bool terminal = false;
  // Standard output a pipe that nothing reads any more, as under `| head -1`
  // once head has ended (nothing is captured).
  bool closed_output = false;
  // The signal `signal` is sent to the program `signal_after` after it was
  // started (0: none). The program starts with the default action for
  // SIGINT, SIGTERM, SIGHUP and SIGQUIT, but those in `ignored_signals`.
  int signal = 0;
  std::chrono::microseconds signal_after{0};
  std::vector<int> ignored_signals = {};
};

// Runs `program` with `args` in `cwd`, stdin on /dev/null, stdout captured.
// Under Wine (below) natcomp, vandrel, gbalink, vdltool and kvdis run as their .exe files.
RunResult run_program(const std::string& program, const std::vector<std::string>& args,
                      const std::filesystem::path& cwd = std::filesystem::current_path(),
                      RunOptions options = {});

// The tool-level tests also run against the Windows programs: with
// KIVRO_WINE_TOOLS naming the directory that holds natcomp.exe, vandrel.exe,
// gbalink.exe, vdltool.exe and kvdis.exe, run_program starts those through the Wine loader named by
// KIVRO_WINE (default "wine") instead of the native programs.
bool tools_under_wine();

// A path as the tools print it: with "\" for "/" under Wine.
std::string tool_path(std::string path);

// The bytes the tools see for a UTF-8 name: under Wine, the ANSI code page's
// (the Wine tests run with a Chinese locale: GBK), elsewhere the same bytes.
std::string tool_name(const std::string& utf8);

// A text file natcomp wrote, with its line ends read as "\n". Under Wine
// every line must end in CR LF (a failure of the running test otherwise).
std::string read_translation(const std::filesystem::path& path);

// A fresh directory under the system temp dir, removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& bytes);
void write_file(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);

// The GBK bytes of a UTF-8 text (through iconv).
std::string to_gbk(const std::string& utf8);

// Translates a program in memory with the translator library (no post-pass).
struct Translation {
  bool ok = false;
  std::string text;
  NamedLabels named_labels;  // the op labels the translator noted as named
  int reg_depth = 0;
  int label_counter = 0;
  size_t cursor = 0;
};
// With `op_lines`, the text holds natcomp -g's line directives.
Translation translate_in_memory(const std::vector<uint8_t>& program, std::span<const uint32_t> op_lines = {});

// What natcomp writes for `program`, made in memory the way natcomp makes it
// (in pieces, or as one when a piece can't stand alone); empty when the
// translation fails.
std::string natcomp_text_in_memory(const std::vector<uint8_t>& program);

// Translates one op on its own: `bytes` are the op byte and what follows it,
// placed at file offset `offset`, run with the given `reg_depth` and
// `label_counter` through the dispatcher (stack bounds included). `text` is what the
// generator emitted; `consumed` counts the op byte and its operands.
struct OpRun {
  std::string text;
  int reg_depth = 0;
  int label_counter = 0;
  size_t consumed = 0;
  bool ok = true;   // false when the generator reported an error
  Failure failure;  // that error
};
OpRun run_op(const std::vector<uint8_t>& bytes, int reg_depth, int label_counter = 1, size_t offset = 0x30);

// The bytes natcomp prints for `failure` to a pipe or a file (GBK).
std::string printed(const Failure& failure);

// The expected text of the golden file `path`. With KIVRO_UPDATE_GOLDEN set
// in the environment the file is first rewritten with `actual`.
std::string golden_text(const std::filesystem::path& path, const std::string& actual);

// Lines of a text as they read on their own: "\nC30:\n\tmov\tr8,#0x1" gives
// {"C30:", "\tmov\tr8,#0x1"}. Empty lines are kept.
std::vector<std::string> lines_of(const std::string& text);

// Assembles `text` with arm-none-eabi-as -mcpu=arm7tdmi; `messages` holds
// everything the assembler printed (errors and warnings).
struct AssembleResult {
  bool ok = false;
  std::string messages;
};
AssembleResult assemble(const std::string& text);

// Pool islands of a translated text: "\tb\t.Ln", "\t.ltorg", ".Ln:".
// The text with every island removed (what the translation would be without them).
std::string without_islands(const std::string& text);
size_t count_islands(const std::string& text);
// "" when the islands keep clear of the tests, else what is wrong: an island
// right before a test line ("\tmovs\trN,rN"), or between a test line and a
// branch if zero or a jump (op labels may lie between), or a post-pass that
// treats some test otherwise than in the text without islands (the optimised
// texts must agree once islands and r12 reloads, whose windows an island's
// branch ends, are taken out).
std::string island_fault(const std::string& text);

// True when `tool` is found on PATH.
bool have_tool(const std::string& tool);

// A loopback TCP port that was free a moment ago (the kernel's pick), or 0.
// Another process may take it before it is used: a test retries with another.
int free_loopback_port();

}  // namespace kivro::test

// Ends the test when an outside tool is missing: a failure in CI (where the
// test command installs every tool), a skip elsewhere.
// Skips a test whose case has no meaning for the Windows programs.
#define KIVRO_SKIP_UNDER_WINE(why) \
  do {                             \
    if (::kivro::test::tools_under_wine()) GTEST_SKIP() << "not under Wine: " << (why); \
  } while (0)

#define KIVRO_REQUIRE_TOOL(tool)                                       \
  do {                                                                 \
    if (!::kivro::test::have_tool(tool)) {                             \
      if (std::getenv("CI")) FAIL() << (tool) << " is not installed";  \
      GTEST_SKIP() << (tool) << " is not installed";                   \
    }                                                                  \
  } while (0)
