// The Windows programs, run under Wine: what differs from the POSIX build
// (CR LF line ends, entry names in the ANSI code page, read-only outputs,
// "\" in paths) and binary files passing through unchanged. Wine runs with a
// Chinese locale (code page 936, see scripts/test-wine.sh). Elsewhere these
// tests skip.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>

#include "bytecode/program_builder.h"
#include "gbalink/messages.h"
#include "kvdis/messages.h"
#include "postpass/postpass.h"
#include "program_generator.h"
#include "support/test_support.h"
#include "text/messages.h"
#include "vandrel/messages.h"
#include "vandrel/tree_fixture.h"

namespace kivro {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::to_gbk;
using test::write_file;
using vandrel::test::record;
using vandrel::test::Tree;

class WindowsTools : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::tools_under_wine()) GTEST_SKIP() << "runs against the Windows programs under Wine only";
  }
};

// `text` with every "\n" written as CR LF.
std::string with_crlf(const std::string& text) {
  std::string result;
  for (char c : text) result += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return result;
}

template <typename Message>
std::string formatted(const Message& message, const std::string& subject) {
  std::string text = message.gbk;
  size_t at = text.find("%s");
  return at == std::string::npos ? text : text.replace(at, 2, subject);
}

std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

// A generated program whose header and code hold 0x1A (the end-of-file mark
// of a file read in text mode) and CR LF bytes.
std::vector<uint8_t> program_with_control_bytes() {
  std::vector<uint8_t> program = test::generate_program({.seed = 14, .target_size = 4000});
  for (int i : {4, 7, 12}) program[i] = 0x1a;
  program[5] = '\r';
  program[6] = '\n';
  return program;
}

// natcomp on `program`: see TranslationLinesEndInCrLfAndAssemble.
void expect_crlf_translation_that_assembles(const std::vector<uint8_t>& program) {
  test::TempDir dir;
  write_file(dir / "prog.bin", program);
  auto result = test::run_program(NATCOMP_PATH, {"prog.bin"}, dir.path());
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.raw_output, with_crlf(std::string(msg::kBanner.gbk) + msg::kBannerTool.gbk + msg::kSuccess.gbk));

  test::Translation translation = test::translate_in_memory(program);
  ASSERT_TRUE(translation.ok);
  std::string expected = optimise_text(translation.text);
  std::string written = read_file(dir / "prog.s");
  EXPECT_EQ(written, with_crlf(expected));
  EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"prog.bin", "prog.s"}));

  test::AssembleResult assembled = test::assemble(written);
  EXPECT_TRUE(assembled.ok) << assembled.messages;
  EXPECT_EQ(assembled.messages, "");
}

// The translation is written in text mode: each line ends in CR LF, and
// apart from that the text is the POSIX build's, byte for byte. The console
// lines end in CR LF too. A large program's tables come from the system's
// pages, a small one's from the allocator.
TEST_F(WindowsTools, TranslationLinesEndInCrLfAndAssemble) {
  KIVRO_REQUIRE_TOOL("arm-none-eabi-as");
  for (const std::vector<uint8_t>& program :
       {program_with_control_bytes(), test::generate_program({.seed = 15, .target_size = 700 * 1024})}) {
    SCOPED_TRACE(program.size());
    expect_crlf_translation_that_assembles(program);
  }
}

// Default output names and "-o" names may use "\" as the separator.
TEST_F(WindowsTools, BackslashSeparatesPathParts) {
  test::TempDir dir;
  fs::create_directories(dir / "dir.x/out");
  write_file(dir / "dir.x/prog", ProgramBuilder().end().end().build());
  auto result = test::run_program(NATCOMP_PATH, {"dir.x\\prog"}, dir.path());
  EXPECT_EQ(result.status, 0);
  EXPECT_TRUE(fs::exists(dir / "dir.x/prog.s"));
  result = test::run_program(NATCOMP_PATH, {"dir.x\\prog", "-o", "dir.x\\out\\p.s"}, dir.path());
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(test::read_translation(dir / "dir.x/out/p.s"), test::read_translation(dir / "dir.x/prog.s"));
}

// Under code page 936 a name is stored as its GBK bytes, and the 15-byte
// limit counts those bytes: six Chinese characters and ".ab" fit (21 bytes
// in UTF-8), seven and ".t" do not.
TEST_F(WindowsTools, ChineseNamesAreStoredAsGbkBytes) {
  Tree tree;
  tree.file("Rom/中文.txt", "x");
  tree.file("Rom/目录/一二三四五六.ab", "y");
  auto result = tree.run();
  ASSERT_EQ(result.status, 0) << result.output;
  std::string image = tree.image();
  EXPECT_EQ(to_gbk("中文.txt"), "\xd6\xd0\xce\xc4.txt");
  EXPECT_EQ(image.substr(0x40, 32), record(to_gbk("目录"), 0x80, 0xa0));
  EXPECT_EQ(image.substr(0x60, 32), record("\xd6\xd0\xce\xc4.txt", 0x00, 0x140, 1));
  EXPECT_EQ(image.substr(0xa0 + 0x40, 32), record(to_gbk("一二三四五六.ab"), 0x00, 0x120, 1));
  EXPECT_EQ(image.size(), 0x160u);
}

// A name the code page has no bytes for, or whose bytes are too many, fails
// the run with the path in the message; the earlier image stays.
TEST_F(WindowsTools, NamesTheCodePageCannotHoldFail) {
  struct Case {
    const char* file;
    const vandrel::msg::Message& message;
    std::string subject;
  } cases[] = {
      {"Rom/sub/ő.txt", vandrel::msg::kCannotOpenInput, "Rom\\sub\\?.txt"},
      {"Rom/一二三四五六七.t", vandrel::msg::kNameTooLong, "Rom\\" + to_gbk("一二三四五六七.t")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    Tree tree;
    tree.file("vdl.pak", "earlier image");
    tree.file(c.file, "data");
    auto result = tree.run();
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.raw_output, with_crlf(formatted(c.message, c.subject)));
    EXPECT_EQ(tree.image(), "earlier image");
    EXPECT_EQ(tree.top_level(), (std::set<std::string>{"Rom", "vdl.pak"}));
  }
}

// Each tool with an earlier output: a writable one is replaced, a read-only
// one fails the run with the message and stays as it was. No temporary file
// is left either way.
struct OutputCase {
  const char* tool;
  std::string program;
  std::vector<std::string> args;
  std::string output;
  std::string failure;  // the message for a read-only output
};

void prepare_inputs(const test::TempDir& dir) {
  write_file(dir / "prog.bin", ProgramBuilder().end().end().build());
  fs::create_directories(dir / "Rom");
  write_file(dir / "Rom/a.txt", "a");
  write_file(dir / "Kivro.bin", "runtime");
  write_file(dir / "vdl.pak", "disk");
}

TEST_F(WindowsTools, EarlierOutputsAreReplacedUnlessReadOnly) {
  const std::string banners = std::string(msg::kBanner.gbk) + msg::kBannerTool.gbk;
  const OutputCase cases[] = {
      {"natcomp", NATCOMP_PATH, {"prog.bin"}, "prog.s", banners + formatted(msg::kCannotOpenOutput, "prog.s")},
      {"vandrel", VANDREL_PATH, {}, "vdl.pak", formatted(vandrel::msg::kCannotOpenOutput, "vdl.pak")},
      {"gbalink", GBALINK_PATH, {}, "Kivro.gba", formatted(gbalink::msg::kCannotOpenOutput, "Kivro.gba")},
      {"kvdis", KVDIS_PATH, {"prog.bin", "-o", "prog.kvs"}, "prog.kvs", formatted(kvdis::msg::kCannotOpenOutput, "prog.kvs")},
  };
  for (const OutputCase& c : cases) {
    for (bool read_only : {false, true}) {
      SCOPED_TRACE(std::string(c.tool) + (read_only ? ", read-only output" : ", writable output"));
      test::TempDir dir;
      prepare_inputs(dir);
      write_file(dir / c.output, "earlier output");
      if (read_only) fs::permissions(dir / c.output, fs::perms(0444));
      auto before = names_in(dir.path());
      auto result = test::run_program(c.program, c.args, dir.path());
      EXPECT_EQ(names_in(dir.path()), before);
      if (read_only) {
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.output + result.errors, c.failure);  // kvdis writes its messages to stderr
        EXPECT_EQ(read_file(dir / c.output), "earlier output");
      } else {
        EXPECT_EQ(result.status, 0) << result.output;
        EXPECT_NE(read_file(dir / c.output), "earlier output");
      }
    }
  }
}

// Files are read in binary mode: 0x1A and CR LF bytes are packed and linked
// as they are.
TEST_F(WindowsTools, ControlBytesPassThroughUnchanged) {
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
  bytes += "\r\n\x1a\r\r\n\n\x1a";
  Tree tree;
  tree.file("Rom/bytes.bin", bytes);
  ASSERT_EQ(tree.run().status, 0);
  std::string image = tree.image();
  ASSERT_EQ(image.size(), 0x80 + 288u);
  EXPECT_EQ(image.substr(0x40, 32), record("bytes.bin", 0x00, 0x80, static_cast<uint32_t>(bytes.size())));
  EXPECT_EQ(image.substr(0x80, bytes.size()), bytes);

  write_file(tree / "Kivro.bin", bytes);
  auto linked = test::run_program(GBALINK_PATH, {}, tree / "");
  EXPECT_EQ(linked.status, 0) << linked.output;
  EXPECT_EQ(read_file(tree / "Kivro.gba"), bytes + std::string(4096 - bytes.size(), '\0') + image);
}

}  // namespace
}  // namespace kivro
