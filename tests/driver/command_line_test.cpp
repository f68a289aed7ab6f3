// The command line of the built natcomp: output names, header checks, load
// failures, exit status and which files exist afterwards; -g.
#include <gtest/gtest.h>

#include "bytecode/program_builder.h"
#include "bytecode/source_assembler.h"
#include "driver/command_line.h"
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

// Both banners come first in every run whose output is checked here, even one without arguments,
// so each expected output is this text plus one closing message.
const std::string kBanners = std::string(msg::kBanner.gbk) + msg::kBannerTool.gbk;
// The last line has no newline, so that a test can go on from it. The translation of
// empty_program() is this text plus "\n", with nothing emitted for the epilogue.
const std::string kPrologue = "\t.text\n\n\t.align\t2\n\t.global\tmain\nmain:";

// The message text is itself the format string and must take exactly one string argument. Messages
// with numeric arguments, such as kUnsupportedOp, are formatted where they are used. The result is
// cut at 1023 characters, far above the names passed here.
std::string message(const msg::Message& m, const std::string& arg) {
  char buffer[1024];
  snprintf(buffer, sizeof buffer, m.gbk, arg.c_str());
  return buffer;
}

// A program that translates to the prologue and epilogue alone.
std::vector<uint8_t> empty_program() { return ProgramBuilder().end().end().build(); }

// Directory iteration has no fixed order, so the names are sorted and callers must list theirs in
// byte order: "-g" stands before "p.kbc", and "p.s" before "p.s.kvd". Subdirectories are listed by
// name but not entered.
std::vector<std::string> files_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

// Only the last dot counts, and only behind the last separator: "a.b.c" loses ".c", while the dot
// in "dir.x/prog" or "dir.x\prog" belongs to the directory and ".s" is appended. A leading dot is
// no exception, so ".hidden" is all extension and becomes ".s". A name that already ends in ".s"
// maps to itself.
TEST(DefaultOutputName, ReplacesTheLastExtensionOfTheLastPathPart) {
  std::pair<const char*, const char*> cases[] = {
      {"prog.bin", "prog.s"},       {"prog", "prog.s"},           {"a.b.c", "a.b.s"},
      {"prog.", "prog.s"},          {"dir.x\\prog", "dir.x\\prog.s"}, {"dir.x/prog", "dir.x/prog.s"},
      {"D:prog", "D:prog.s"},       {".hidden", ".s"},            {"x.s", "x.s"},
  };
  for (auto [input, expected] : cases) EXPECT_EQ(default_output_name(input), expected) << input;
}

// Any argument that begins with "-o" matches and takes the next argument as the name, so "-output"
// and "-o2" work too. The scan then goes on with that name: in "-o -o y.s" the first match yields
// "-o", the second yields "y.s", and the last one wins. A "-o" with nothing behind it changes
// nothing, and other arguments are ignored.
TEST(OutputOption, LastMatchWinsAndTheNameIsScannedToo) {
  struct Case {
    std::vector<std::string> extra;
    const char* written;
  } cases[] = {
      {{}, "prog.s"},
      {{"-o", "out.s"}, "out.s"},
      {{"-o", "a.s", "-o", "b.s"}, "b.s"},
      {{"-o"}, "prog.s"},
      {{"-output", "x.s"}, "x.s"},
      {{"-o2", "x.s"}, "x.s"},
      {{"-o", "-o", "y.s"}, "y.s"},
      {{"ignored", "-o", "z.s", "more"}, "z.s"},
  };
  for (const Case& c : cases) {
    // Each case needs a directory of its own, because the listing must hold exactly the input and
    // the one output.
    TempDir dir;
    test::write_file(dir / "prog.bin", empty_program());
    std::vector<std::string> args{"prog.bin"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    auto result = run_program(NATCOMP_PATH, args, dir.path());
    EXPECT_EQ(result.status, 0) << c.written;
    EXPECT_EQ(result.output, kBanners + msg::kSuccess.gbk);
    EXPECT_EQ(test::read_translation(dir / c.written), kPrologue + "\n");
    std::vector<std::string> expected{"prog.bin", c.written};
    // The written name may sort to either side of the input: "out.s" comes before "prog.bin",
    // "x.s" after it.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(files_in(dir.path()), expected) << c.written;
  }
}

TEST(LoadFailures, MessageStatusAndNoOutput) {
  // Changes one byte of a program that otherwise loads, so a failure can only come from that byte.
  // The short file in the table begins with the magic letters but has ten bytes and ends before
  // the height at index 10; it counts as not being a program at all rather than as one for the
  // wrong target.
  auto header_with = [](int index, uint8_t value) {
    auto bytes = empty_program();
    bytes[index] = value;
    return bytes;
  };
  std::string not_kivro = msg::kNotKivro.gbk;
  std::string wrong_target = msg::kWrongTarget.gbk;
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
    std::string expected;
  } cases[] = {
      {"magic K", header_with(0, 'k'), not_kivro},
      {"magic R", header_with(2, 'X'), not_kivro},
      {"version 0x11", header_with(3, 0x11), not_kivro},
      {"flags 0x60", header_with(8, 0x60), wrong_target},
      {"width", header_with(9, 14), wrong_target},
      {"height", header_with(10, 11), wrong_target},
      {"shorter than the header", {'K', 'V', 'R', 0x12, 0, 0, 0, 0, 0x70, 15}, not_kivro},
      {"empty file", {}, not_kivro},
  };
  for (const Case& c : cases) {
    TempDir dir;
    test::write_file(dir / "prog.bin", c.file);
    auto result = run_program(NATCOMP_PATH, {"prog.bin"}, dir.path());
    EXPECT_EQ(result.status, 1) << c.what;
    EXPECT_EQ(result.output, kBanners + c.expected) << c.what;
    // The failure must come without an output being created, so the input is still alone in the
    // directory.
    EXPECT_EQ(files_in(dir.path()), std::vector<std::string>{"prog.bin"}) << c.what;
  }
}

TEST(LoadFailures, UnexaminedHeaderBytesMayHoldAnything) {
  TempDir dir;
  auto bytes = empty_program();
  for (int i : {4, 5, 6, 7, 11, 12, 13, 14, 15}) bytes[i] = 0xa5;
  // Byte 8 is examined, as 0x60 is refused there, yet a value with every bit set must pass.
  bytes[8] = 0xff;
  test::write_file(dir / "prog.bin", bytes);
  auto result = run_program(NATCOMP_PATH, {"prog.bin"}, dir.path());
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output, kBanners + msg::kSuccess.gbk);
}

TEST(LoadFailures, ArgumentsAndFiles) {
  TempDir dir;
  auto none = run_program(NATCOMP_PATH, {}, dir.path());
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.output, kBanners + msg::kNoInput.gbk);

  // "-o" first is the input name.
  auto dash_o = run_program(NATCOMP_PATH, {"-o", "out.s", "prog.bin"}, dir.path());
  EXPECT_EQ(dash_o.status, 1);
  EXPECT_EQ(dash_o.output, kBanners + message(msg::kCannotOpenInput, "-o"));

  // The input exists from here on, so the next run gets past loading and can fail only at its
  // output. The final listing also shows that the "missing" directory is not created on the way.
  test::write_file(dir / "prog.bin", empty_program());
  auto bad_output = run_program(NATCOMP_PATH, {"prog.bin", "-o", "missing/dir/out.s"}, dir.path());
  EXPECT_EQ(bad_output.status, 1);
  EXPECT_EQ(bad_output.output, kBanners + message(msg::kCannotOpenOutput, "missing/dir/out.s"));
  EXPECT_EQ(files_in(dir.path()), std::vector<std::string>{"prog.bin"});
}

// An output name that is a directory can't be replaced: the same message as
// an output that can't be created, and the directory stays as it was.
TEST(Output, AnExistingDirectoryCannotBeOpenedAsOutput) {
  TempDir dir;
  test::write_file(dir / "prog.bin", empty_program());
  fs::create_directory(dir / "out.s");
  // The file inside makes a directory left alone distinguishable from one that was removed and
  // created again.
  test::write_file(dir / "out.s/inside", std::string("kept"));
  auto result = run_program(NATCOMP_PATH, {"prog.bin", "-o", "out.s"}, dir.path());
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.output, kBanners + message(msg::kCannotOpenOutput, "out.s"));
  EXPECT_EQ(files_in(dir.path()), (std::vector<std::string>{"out.s", "prog.bin"}));
  EXPECT_EQ(test::read_file(dir / "out.s/inside"), "kept");
}

// The default name for "x.s" is "x.s" again, so the program has to be read in before the output
// takes its place.
TEST(Output, AnInputNamedLikeItsOutputIsReplacedByItsTranslation) {
  TempDir dir;
  test::write_file(dir / "x.s", empty_program());
  auto result = run_program(NATCOMP_PATH, {"x.s"}, dir.path());
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(test::read_translation(dir / "x.s"), kPrologue + "\n");
}

// Windows traditionally limits a path to 260 characters with its terminator, hence 259. Three
// parts of 120 characters, each with a slash, plus "program.bin" make 3 * 121 + 11 = 374. Each
// part stays below the usual limit of 255 for a single name, so only the total length is put to
// the test.
TEST(Output, NamesLongerThan259CharactersWork) {
  TempDir dir;
  fs::path deep = dir.path();
  std::string relative;
  for (int i = 0; i < 3; ++i) {
    std::string part(120, static_cast<char>('a' + i));
    deep /= part;
    relative += part + "/";
  }
  // The tool is not expected to create directories, so they must exist before the run.
  fs::create_directories(deep);
  std::string input = relative + "program.bin";
  ASSERT_GT(input.size(), 259u);
  test::write_file(dir / input, empty_program());
  auto result = run_program(NATCOMP_PATH, {input}, dir.path());
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(test::read_translation(dir / (relative + "program.s")), kPrologue + "\n");
}

TEST(Output, AWriteErrorFailsAndLeavesNoFile) {
  TempDir dir;
  // Enough ops to produce far more text than the file size limit allows.
  ProgramBuilder b;
  b.end();
  for (int i = 0; i < 20000; ++i) b.service(1).op(OP_CLEAR_STACK);
  test::write_file(dir / "prog.bin", b.end().build());
  // The earlier output must survive a write that breaks off midway, which rules out writing the
  // new text straight over it. The listing below also rules out a partial file under another name,
  // and the message must give the name the user knows.
  test::write_file(dir / "prog.s", std::string("earlier output\n"));
  auto result = run_program(NATCOMP_PATH, {"prog.bin"}, dir.path(), {.file_size_limit = 4096});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.output, kBanners + message(msg::kCannotWrite, "prog.s"));
  EXPECT_EQ(files_in(dir.path()), (std::vector<std::string>{"prog.bin", "prog.s"}));
  EXPECT_EQ(test::read_file(dir / "prog.s"), "earlier output\n");
}

TEST(Output, TranslationErrorsExitOneAndLeaveNoFile) {
  struct Case {
    const char* what;
    std::vector<uint8_t> program;
    std::string expected;
  };
  char unsupported[256], bounds[256];
  // The arguments are the op byte and its offset in the file. The first `end` stands at 0x10,
  // behind the header, so the second program has its test at 0x11. In the first program the
  // service call and the cleared stack take 0x11 and 0x12, which puts the unsupported byte at
  // 0x13.
  snprintf(unsupported, sizeof unsupported, msg::kUnsupportedOp.gbk, 0x0au, 0x13u);
  snprintf(bounds, sizeof bounds, msg::kStackBounds.gbk, 0x38u, 0x11u);
  Case cases[] = {
      {"unsupported op", ProgramBuilder().end().service(2).op(OP_CLEAR_STACK).raw({0x0a}).end().build(),
       unsupported},
      {"test of an empty stack", ProgramBuilder().end().op(OP_TEST).end().build(), bounds},
  };
  for (const Case& c : cases) {
    TempDir dir;
    test::write_file(dir / "prog.bin", c.program);
    auto result = run_program(NATCOMP_PATH, {"prog.bin"}, dir.path());
    EXPECT_EQ(result.status, 1) << c.what;
    EXPECT_EQ(result.output, kBanners + c.expected) << c.what;
    EXPECT_EQ(files_in(dir.path()), std::vector<std::string>{"prog.bin"}) << c.what;
  }
}

// natcomp -g: when it counts, where the disassembly goes, what the output's
// first line names, and what is left after a failure.

// A string operand that holds what an offset comment looks like.
const char* const kDebugLinesProgram = R"(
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

// "-g" must match exactly, so "-gg" is not the option. The first argument is the input name even
// if it reads "-g". A "-g" right behind "-o", or behind anything that begins with "-o", is the
// output name and doesn't count.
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
    // No null pointer follows the last argument, so the count passed along has to bound the scan.
    std::vector<char*> argv;
    for (const char* arg : c.args) argv.push_back(const_cast<char*>(arg));
    EXPECT_EQ(debug_lines_requested(static_cast<int>(argv.size()), argv.data()), c.requested) << argv.size();
  }
}

// Backslashes and quotes get a backslash in front, and a newline becomes the octal escape \012,
// which keeps the directive on one line. The disassembly's name is the whole output name plus
// ".kvd"; the ".s" is not replaced.
TEST(DebugLinesOption, FileDirectiveQuotesTheName) {
  EXPECT_EQ(file_directive("out.s.kvd"), "\t.file\t1 \"out.s.kvd\"\n");
  EXPECT_EQ(file_directive("C:\\a \"b\"\n.kvd"), "\t.file\t1 \"C:\\\\a \\\"b\\\"\\012.kvd\"\n");
  EXPECT_EQ(disassembly_name("dir/out.s"), "dir/out.s.kvd");
}

// op_lines is indexed by offset in the program: 0 means that no op starts there, any other value
// is a line number counted from 1.
TEST(DebugLinesOption, EachOpGetsTheLineThatHoldsIt) {
  std::vector<uint8_t> program = assemble_source(kDebugLinesProgram);
  const Disassembly disassembly = disassemble_with_lines(program);
  const std::string& listing = disassembly.text;
  const std::vector<uint32_t>& lines = disassembly.op_lines;
  EXPECT_EQ(listing, disassemble(program));
  // With the newline put in front, text[n - 1] is line n of the listing.
  const std::vector<std::string> text = test::lines_of("\n" + listing);
  size_t ops = 0;
  for (size_t offset = 0; offset < lines.size(); ++offset) {
    if (!lines[offset]) continue;
    ++ops;
    ASSERT_LE(lines[offset], text.size());
    char comment[24];
    snprintf(comment, sizeof comment, "; 0x%zx", offset);
    const std::string& line = text[lines[offset] - 1];
    // The comment must end the line. A search anywhere in it could be misled by the string
    // operand, which contains "; 0x10" itself.
    EXPECT_TRUE(line.ends_with(comment)) << line;
  }
  // The source has eleven ops, `end` included. The loop skips offsets without a line, so without
  // this count an op that was left out, or an empty table, would go unnoticed.
  EXPECT_EQ(ops, 11u);
}

TEST(DebugLinesRun, WritesTheDisassemblyBesideTheOutput) {
  TempDir dir;
  const std::vector<uint8_t> program = assemble_source(kDebugLinesProgram);
  test::write_file(dir / "p.kbc", program);
  fs::create_directory(dir / "out");
  auto result = run_program(NATCOMP_PATH, {"p.kbc", "-o", test::tool_path("out/p.s"), "-g"}, dir.path());
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output, kBanners + msg::kSuccess.gbk);
  EXPECT_EQ(files_in(dir / "out"), (std::vector<std::string>{"p.s", "p.s.kvd"}));
  EXPECT_EQ(test::read_translation(dir / "out/p.s.kvd"), disassemble(program));
  const std::string text = test::read_translation(dir / "out/p.s");
  // The ten characters up to and including the opening quote are spelled out here, and substr(10)
  // drops the same ten from file_directive, leaving the escaped name, the closing quote and the
  // newline. The directive must open the text because the .loc lines refer to its file number 1.
  EXPECT_TRUE(text.starts_with("\t.file\t1 \"" + file_directive(test::tool_path("out/p.s.kvd")).substr(10)))
      << text.substr(0, 80);
  EXPECT_NE(text.find("\n\t.loc\t1 "), std::string::npos);

  // "-o -g" names the output: no lines, no disassembly.
  TempDir other;
  test::write_file(other / "p.kbc", program);
  EXPECT_EQ(run_program(NATCOMP_PATH, {"p.kbc", "-o", "-g"}, other.path()).status, 0);
  EXPECT_EQ(files_in(other.path()), (std::vector<std::string>{"-g", "p.kbc"}));
  EXPECT_EQ(test::read_file(other / "-g").find(".loc"), std::string::npos);
}

// The disassembly can't be put in place (a directory has its name): the
// failure names it, and no output is written; an earlier output stays.
TEST(DebugLinesRun, AFailedDisassemblyLeavesNoNewOutput) {
  TempDir dir;
  test::write_file(dir / "p.kbc", assemble_source(kDebugLinesProgram));
  test::write_file(dir / "p.s", std::string("earlier\n"));
  // The names derive from each other: "p.kbc" gives "p.s", which gives "p.s.kvd". The directory
  // therefore blocks the disassembly and not the output.
  fs::create_directory(dir / "p.s.kvd");
  auto result = run_program(NATCOMP_PATH, {"p.kbc", "-g"}, dir.path());
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.output, kBanners + message(msg::kCannotOpenOutput, "p.s.kvd"));
  EXPECT_EQ(files_in(dir.path()), (std::vector<std::string>{"p.kbc", "p.s", "p.s.kvd"}));
  // The disassembly has to fail before "p.s" is replaced; otherwise the new translation would
  // stand here without its listing.
  EXPECT_EQ(test::read_file(dir / "p.s"), "earlier\n");
  EXPECT_TRUE(fs::is_directory(dir / "p.s.kvd"));
}

// A program that fails to translate leaves neither file.
TEST(DebugLinesRun, AFailedTranslationLeavesNeitherFile) {
  TempDir dir;
  std::vector<uint8_t> program = assemble_source(kDebugLinesProgram);
  // Searching for the first value without an op avoids a fixed number that might become an op
  // later. The loop needs at least one such value to stop.
  uint8_t unknown = 1;
  while (op_info(unknown)) ++unknown;
  program.back() = unknown;  // where the end byte stood
  program.push_back(0);
  test::write_file(dir / "p.kbc", program);
  auto result = run_program(NATCOMP_PATH, {"p.kbc", "-g"}, dir.path());
  EXPECT_EQ(result.status, 1);
  // The disassembly must not be left behind either, although the failure lies in the translation.
  EXPECT_EQ(files_in(dir.path()), std::vector<std::string>{"p.kbc"});
}

}  // namespace kivro
