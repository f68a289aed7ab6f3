// kvdis as users run it: the text on standard output or in OUT, which kvasm
// turns into the same bytes; one message on standard error and status 1 for
// each failure, in GBK to pipes and files and in UTF-8 on a UTF-8 terminal;
// an earlier OUT kept whole when a run fails.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <set>

#include "bytecode/program_builder.h"
#include "bytecode/source_assembler.h"
#include "kvdis/disassembler.h"
#include "kvdis/messages.h"
#include "program_generator.h"
#include "support/test_support.h"

namespace kivro {
namespace {

namespace fs = std::filesystem;
namespace msg = kvdis::msg;
using test::read_file;
using test::write_file;

std::string formatted(const messages::Message& m, bool utf8, const std::string& subject = "") {
  char buffer[1024];
  std::snprintf(buffer, sizeof buffer, utf8 ? m.text : m.gbk, subject.c_str());
  return buffer;
}

std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

std::vector<uint8_t> hello() {
  return assemble_source(read_file(fs::path(KIVRO_SOURCE_DIR) / "examples/hello.kvs"));
}

TEST(Kvdis, WritesTheSourceToStandardOutputOrOutAndKvasmGivesTheBytesBack) {
  for (const std::vector<uint8_t>& program : {hello(), test::generate_program({.seed = 38, .target_size = 300'000})}) {
    SCOPED_TRACE(program.size());
    test::TempDir dir;
    write_file(dir / "p.kbc", program);
    write_file(dir / "p.kvs", "earlier output");
    test::RunResult printed = test::run_program(KVDIS_PATH, {"p.kbc"}, dir.path());
    EXPECT_EQ(printed.status, 0);
    EXPECT_EQ(printed.errors, "");
    EXPECT_EQ(printed.output, disassemble(program));

    test::RunResult written = test::run_program(KVDIS_PATH, {"-o", "p.kvs", "p.kbc"}, dir.path());
    EXPECT_EQ(written.status, 0);
    EXPECT_EQ(written.output + written.errors, "");
    // Lines end as the system's text files do: CR LF on Windows.
    EXPECT_EQ(test::read_translation(dir / "p.kvs"), printed.output);
    EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"p.kbc", "p.kvs"}));

    test::RunResult assembled = test::run_program(KVASM_PATH, {"p.kvs", "again.kbc"}, dir.path());
    EXPECT_EQ(assembled.status, 0) << assembled.errors;
    EXPECT_TRUE(read_file(dir / "again.kbc") == read_file(dir / "p.kbc"));
  }
}

struct Failure {
  const char* name;
  std::vector<std::string> args;
  const messages::Message& message;
  std::string subject;
};

// Each failure: its message alone on standard error, nothing on standard
// output, status 1, and the earlier out.kvs as it was, no file left behind.
TEST(Kvdis, EachFailurePrintsItsMessageAndKeepsAnEarlierOutput) {
  std::vector<uint8_t> wrong_target = hello();
  wrong_target[10] = 11;
  Failure failures[] = {
      {"no arguments", {}, msg::kBadArguments, ""},
      {"two programs", {"p.kbc", "p.kbc"}, msg::kBadArguments, ""},
      {"unknown option", {"-x", "p.kbc"}, msg::kBadArguments, ""},
      {"-o without a name", {"p.kbc", "-o"}, msg::kBadArguments, ""},
      {"-o twice", {"p.kbc", "-o", "a.kvs", "-o", "b.kvs"}, msg::kBadArguments, ""},
      {"missing program", {"missing.kbc", "-o", "out.kvs"}, msg::kCannotOpenInput, "missing.kbc"},
      {"a directory", {"dir", "-o", "out.kvs"}, msg::kCannotOpenInput, "dir"},
      {"shorter than a header", {"short.kbc", "-o", "out.kvs"}, msg::kNotKivro, "short.kbc"},
      {"another target", {"wrong.kbc", "-o", "out.kvs"}, msg::kWrongTarget, "wrong.kbc"},
      {"output in a missing directory", {"p.kbc", "-o", "missing/out.kvs"}, msg::kCannotOpenOutput, "missing/out.kvs"},
      {"output over a directory", {"p.kbc", "-o", "dir"}, msg::kCannotOpenOutput, "dir"},
  };
  for (const Failure& f : failures) {
    SCOPED_TRACE(f.name);
    test::TempDir dir;
    write_file(dir / "p.kbc", hello());
    write_file(dir / "short.kbc", std::string("KVR\x12", 4));
    write_file(dir / "wrong.kbc", wrong_target);
    write_file(dir / "out.kvs", "earlier output");
    fs::create_directory(dir / "dir");
    std::set<std::string> before = names_in(dir.path());
    test::RunResult result = test::run_program(KVDIS_PATH, f.args, dir.path());
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(result.errors, formatted(f.message, false, f.subject));
    EXPECT_EQ(read_file(dir / "out.kvs"), "earlier output");
    EXPECT_EQ(names_in(dir.path()), before);
  }
}

// Messages go to standard error, so its terminal decides their form, not
// standard output's.
TEST(Kvdis, MessagesAreGbkUnlessStandardErrorShowsUtf8OrUtf8IsForced) {
  struct Setting {
    const char* name;
    bool terminal;
    decltype(test::RunOptions::environment) environment;
    bool utf8;
  } settings[] = {
      {"file", false, {}, false},
      {"file, KIVRO_MESSAGES=utf-8", false, {{"KIVRO_MESSAGES", "utf-8"}}, true},
      {"terminal, UTF-8 locale", true, {{"LC_ALL", "C.UTF-8"}}, true},
      {"terminal, UTF-8 locale, KIVRO_MESSAGES=gbk", true, {{"LC_ALL", "C.UTF-8"}, {"KIVRO_MESSAGES", "gbk"}}, false},
      {"terminal, C locale", true, {{"LC_ALL", "C"}}, false},
  };
  for (const Setting& s : settings) {
    if (s.terminal && test::tools_under_wine()) continue;  // a Windows console is not a POSIX terminal
    SCOPED_TRACE(s.name);
    test::TempDir dir;
    test::RunOptions options;
    options.terminal = s.terminal;
    options.environment = s.environment;
    test::RunResult result = test::run_program(KVDIS_PATH, {"missing.kbc"}, dir.path(), options);
    EXPECT_EQ(result.status, 1);
    // On a terminal both streams reach the one terminal.
    EXPECT_EQ(s.terminal ? result.output : result.errors, formatted(msg::kCannotOpenInput, s.utf8, "missing.kbc"));
  }
}

}  // namespace
}  // namespace kivro
