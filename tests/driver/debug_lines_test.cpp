// natcomp -g on the command line: when it counts, where the disassembly goes,
// what the output's first line names, and what is left after a failure.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "bytecode/source_assembler.h"
#include "driver/debug_lines.h"
#include "kvdis/disassembler.h"
#include "opcodes/opcodes.h"
#include "support/test_support.h"
#include "text/messages.h"

namespace kivro {
namespace {

namespace fs = std::filesystem;
using test::run_program;
using test::TempDir;

// The text a run prints first; the tests below append the success or failure message they expect
// to it.
const std::string kBanners = std::string(msg::kBanner.gbk) + msg::kBannerTool.gbk;

// Builds the text natcomp prints for m. The GBK bytes serve as the printf format, so m may hold
// one conversion at most, a %s for arg; text beyond 1023 bytes is cut.
std::string message(const msg::Message& m, const std::string& arg) {
  char buffer[1024];
  snprintf(buffer, sizeof buffer, m.gbk, arg.c_str());
  return buffer;
}

// Names of the direct entries of dir, subdirectories included. They are sorted because
// directory_iterator promises no order and the tests compare with fixed lists.
std::vector<std::string> files_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A string operand that holds what an offset comment looks like.
const char* const kProgram = R"(
    set_frame_top 0x10000
    jump main
main:
    func_enter 32
    push_string "x  ; 0x10"
    store_arg 8
    service 3
    clear_stack
    push_byte 0
    store_arg 8
    service 5
    end
)";

// -g counts from the third argument on, so in "natcomp -g" it holds the input's place and requests
// nothing. An argument that begins with -o, "-output" too, takes the next word as its value, and a
// -g there is used up. "-gg" is no match.
TEST(DebugLinesOption, OnlyAMinusGThatNoMinusOTakes) {
  struct Case {
    std::vector<const char*> args;
    bool requested;
  } cases[] = {
      {{"natcomp", "p.kbc"}, false},
      {{"natcomp", "p.kbc", "-g"}, true},
      {{"natcomp", "p.kbc", "-o", "p.s", "-g"}, true},
      {{"natcomp", "p.kbc", "-g", "-o", "p.s"}, true},
      {{"natcomp", "p.kbc", "-o", "-g"}, false},
      {{"natcomp", "p.kbc", "-output", "-g"}, false},
      {{"natcomp", "p.kbc", "-gg"}, false},
      {{"natcomp", "-g"}, false},
  };
  for (const Case& c : cases) {
    std::vector<char*> argv;
    for (const char* arg : c.args) argv.push_back(const_cast<char*>(arg));
    EXPECT_EQ(debug_lines_requested(static_cast<int>(argv.size()), argv.data()), c.requested) << argv.size();
  }
}

TEST(DebugLinesOption, FileDirectiveQuotesTheName) {
  EXPECT_EQ(file_directive("out.s.kvd"), "\t.file\t1 \"out.s.kvd\"\n");
  // A backslash or quote gets a backslash before it and a newline becomes octal \012, which keeps
  // the directive on one line.
  EXPECT_EQ(file_directive("C:\\a \"b\"\n.kvd"), "\t.file\t1 \"C:\\\\a \\\"b\\\"\\012.kvd\"\n");
  EXPECT_EQ(disassembly_name("dir/out.s"), "dir/out.s.kvd");
}

TEST(DebugLinesOption, EachOpGetsTheLineThatHoldsIt) {
  std::vector<uint8_t> program = assemble_source(kProgram);
  const std::string listing = disassemble(program);
  // Indexed by byte offset into the program: the listing line of the op that begins there, counted
  // from 1, or 0 where no op begins.
  std::vector<uint32_t> lines = op_lines(listing, program.size());
  const std::vector<std::string> text = test::lines_of("\n" + listing);
  size_t ops = 0;
  for (size_t offset = 0; offset < lines.size(); ++offset) {
    if (!lines[offset]) continue;
    ++ops;
    ASSERT_LE(lines[offset], text.size());
    char comment[24];
    snprintf(comment, sizeof comment, "; 0x%zx", offset);
    const std::string& line = text[lines[offset] - 1];
    // The comment must end the line: a search anywhere in it would also accept the operand "x  ;
    // 0x10", or find "; 0x1" inside "; 0x10".
    EXPECT_TRUE(line.ends_with(comment)) << line;
  }
  // kProgram has eleven statements besides its label. Without this count, a table of zeros would
  // pass the loop unchecked.
  EXPECT_EQ(ops, 11u);
}

TEST(DebugLinesRun, WritesTheDisassemblyBesideTheOutput) {
  TempDir dir;
  const std::vector<uint8_t> program = assemble_source(kProgram);
  test::write_file(dir / "p.kbc", program);
  fs::create_directory(dir / "out");
  auto result = run_program(NATCOMP_PATH, {"p.kbc", "-o", test::tool_path("out/p.s"), "-g"}, dir.path());
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output, kBanners + msg::kSuccess.gbk);
  EXPECT_EQ(files_in(dir / "out"), (std::vector<std::string>{"p.s", "p.s.kvd"}));
  EXPECT_EQ(test::read_translation(dir / "out/p.s.kvd"), disassemble(program));
  const std::string text = test::read_translation(dir / "out/p.s");
  // substr(10) drops the tab, ".file", tab, "1", space and opening quote, which are spelled out
  // here instead. The comparison thus covers the whole first line, with the name as given to -o
  // plus .kvd.
  EXPECT_TRUE(text.starts_with("\t.file\t1 \"" + file_directive(test::tool_path("out/p.s.kvd")).substr(10)))
      << text.substr(0, 80);
  EXPECT_NE(text.find("\n\t.loc\t1 "), std::string::npos);

  // "-o -g" names the output: no lines, no disassembly.
  TempDir other;
  test::write_file(other / "p.kbc", program);
  EXPECT_EQ(run_program(NATCOMP_PATH, {"p.kbc", "-o", "-g"}, other.path()).status, 0);
  // '-' sorts before 'p', so the output comes first.
  EXPECT_EQ(files_in(other.path()), (std::vector<std::string>{"-g", "p.kbc"}));
  EXPECT_EQ(test::read_file(other / "-g").find(".loc"), std::string::npos);
}

// The disassembly can't be put in place (a directory has its name): the
// failure names it, and no output is written; an earlier output stays.
TEST(DebugLinesRun, AFailedDisassemblyLeavesNoNewOutput) {
  TempDir dir;
  test::write_file(dir / "p.kbc", assemble_source(kProgram));
  test::write_file(dir / "p.s", std::string("earlier\n"));
  fs::create_directory(dir / "p.s.kvd");
  // Without -o the output is named after the input: p.kbc gives p.s, and so p.s.kvd for the
  // disassembly.
  auto result = run_program(NATCOMP_PATH, {"p.kbc", "-g"}, dir.path());
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.output, kBanners + message(msg::kCannotOpenOutput, "p.s.kvd"));
  // The exact list also shows that no temporary file stays behind.
  EXPECT_EQ(files_in(dir.path()), (std::vector<std::string>{"p.kbc", "p.s", "p.s.kvd"}));
  EXPECT_EQ(test::read_file(dir / "p.s"), "earlier\n");
  EXPECT_TRUE(fs::is_directory(dir / "p.s.kvd"));
}

// A program that fails to translate leaves neither file.
TEST(DebugLinesRun, AFailedTranslationLeavesNeitherFile) {
  TempDir dir;
  std::vector<uint8_t> program = assemble_source(kProgram);
  // The search starts at 1 because 0 is the end op, and it relies on some higher byte value having
  // no op.
  uint8_t unknown = 1;
  while (op_info(unknown)) ++unknown;
  program.back() = unknown;  // where the end byte stood
  // A new end byte closes the program, so the unknown op is all that can make it fail.
  program.push_back(0);
  test::write_file(dir / "p.kbc", program);
  auto result = run_program(NATCOMP_PATH, {"p.kbc", "-g"}, dir.path());
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(files_in(dir.path()), std::vector<std::string>{"p.kbc"});
}

}  // namespace
}  // namespace kivro
