// natcomp -g in a real debugger: a program translated with line information,
// linked with the qemu test runtime, stops under qemu-arm's GDB stub and
// gdb-multiarch on a line of its disassembly, with the evaluation stack
// registers holding what the program computed there; addr2line maps the
// op labels of the linked program to the lines of their ops.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "bytecode/source_assembler.h"
#include "native_run.h"
#include "support/test_support.h"

namespace kivro::exec {
namespace {

// 6 * 7 and 1000 * 5 computed at run time: at the first `add`, an op with
// no label of its own, r8 (the bottom entry) holds 42, r7 5000 and r6 1; at
// the second, r7 holds 5001. The program prints 5043 and exits 0.
constexpr const char* kProgram = R"(
    set_frame_top 0x10000
    jump main
main:
    func_enter 32
    push_byte 6
    push_byte 7
    mul
    push_word 1000
    push_byte 5
    mul
    push_byte 1
    add
    add
    store_arg 8
    service 1
    clear_stack
    push_byte 0
    store_arg 8
    service 5
    end
)";
// The line (from 1) of `listing` that holds the op `op`, the `nth` of them
// (from 1).
size_t line_of_op(const std::string& listing, const std::string& op, int nth = 1) {
  std::vector<std::string> lines = test::lines_of("\n" + listing);
  for (size_t i = 0; i < lines.size(); ++i)
    if (lines[i].starts_with("    " + op + " ") && --nth == 0) return i + 1;
  return 0;
}

class Debugger : public ::testing::Test {
 protected:
  void SetUp() override {
    if (require_tools()) GTEST_SKIP();
    for (const char* tool : {"gdb-multiarch", "arm-none-eabi-addr2line", "arm-none-eabi-nm"})
      if (!test::have_tool(tool)) GTEST_SKIP() << tool << " is not installed";
  }

  // Translates `source` with -g, assembles it and links it with the test
  // runtime into `prog`; the disassembly goes to `listing_`.
  void build(const std::string& source) {
    test::write_file(dir_ / "p.kbc", assemble_source(source));
    test::RunResult natcomp = test::run_program(NATCOMP_PATH, {"p.kbc", "-o", "p.s", "-g"}, dir_.path());
    ASSERT_EQ(natcomp.status, 0) << natcomp.output;
    listing_ = test::read_file(dir_ / "p.s.kvd");
    test::RunResult as =
        test::run_program("arm-none-eabi-as", {"-mcpu=arm7tdmi", "-o", "p.o", "p.s"}, dir_.path());
    ASSERT_EQ(as.status, 0) << as.errors;
    const std::string runtime(KIVRO_RUNTIME_DIR);
    test::RunResult link = test::run_program(
        "arm-none-eabi-gcc", {"-mcpu=arm7tdmi", "-marm", "-static", "-nostartfiles", "-nostdlib", "-o", "prog",
                              runtime + "/start.o", runtime + "/services.o", "p.o", "-lgcc"},
        dir_.path());
    ASSERT_EQ(link.status, 0) << link.errors;
  }

  test::TempDir dir_;
  std::string listing_;
};

TEST_F(Debugger, StopsOnALineOfTheDisassemblyWithTheStackInRegisters) {
  ASSERT_NO_FATAL_FAILURE(build(kProgram));
  const size_t line = line_of_op(listing_, "add"), next_line = line_of_op(listing_, "add", 2);
  ASSERT_GT(line, 0u) << listing_;
  ASSERT_EQ(next_line, line + 1) << listing_;
  const std::string location = "p.s.kvd:" + std::to_string(line);
  // qemu-arm waits for the debugger on the port; gdb retries while it is not
  // listening yet. Every wait is bounded. Another process may take the port
  // between our look and qemu's: then it is tried again with another one.
  test::write_file(dir_ / "debug.sh",
                   "port=$1\n"
                   "timeout -k 2 60 qemu-arm -g \"$port\" ./prog > prog.out 2> qemu.err &\n"
                   "qemu=$!\n"
                   "timeout -k 2 60 gdb-multiarch -batch -nx -ex 'set tcp connect-timeout 20' -ex 'file prog'"
                   " -ex \"target remote 127.0.0.1:$port\" -ex 'break " +
                       location +
                       "' -ex continue -ex 'info line *$pc' -ex 'info registers r6 r7 r8'"
                       " -ex next -ex 'info line *$pc' -ex 'info registers r7' -ex continue"
                       " > gdb.out 2>&1\n"
                       "wait $qemu\n"
                       "echo $? > qemu.status\n");
  std::string gdb;
  for (int attempt = 0; attempt < 3; ++attempt) {
    int port = test::free_loopback_port();
    ASSERT_NE(port, 0);
    test::run_program("sh", {"debug.sh", std::to_string(port)}, dir_.path());
    gdb = test::read_file(dir_ / "gdb.out");
    if (gdb.find("Breakpoint 1,") != std::string::npos) break;
  }
  const std::string qemu = test::read_file(dir_ / "qemu.err");
  ASSERT_NE(gdb.find("Breakpoint 1,"), std::string::npos) << gdb << qemu;
  EXPECT_NE(gdb.find("Line " + std::to_string(line) + " of \"p.s.kvd\""), std::string::npos) << gdb;
  EXPECT_TRUE(std::regex_search(gdb, std::regex(R"(\nr6\s+0x1\s+1\b)"))) << gdb;
  EXPECT_TRUE(std::regex_search(gdb, std::regex(R"(\nr7\s+0x1388\s+5000\b)"))) << gdb;
  EXPECT_TRUE(std::regex_search(gdb, std::regex(R"(\nr8\s+0x2a\s+42\b)"))) << gdb;
  // `next` goes on by one op: to the second add, the first one done.
  EXPECT_NE(gdb.find("Line " + std::to_string(next_line) + " of \"p.s.kvd\""), std::string::npos) << gdb;
  EXPECT_TRUE(std::regex_search(gdb, std::regex(R"(\nr7\s+0x1389\s+5001\b)"))) << gdb;
  // Let go, it runs to its end.
  EXPECT_NE(gdb.find("exited normally"), std::string::npos) << gdb;
  EXPECT_EQ(test::read_file(dir_ / "prog.out"), "5043\n");
  EXPECT_EQ(test::read_file(dir_ / "qemu.status"), "0\n") << qemu;
}

// Each op label that stays in the program (a call or branch target) is a
// symbol; addr2line gives for its address the line of its op. The example
// program has functions, calls and loops.
TEST_F(Debugger, Addr2lineMapsOpLabelsToTheirLines) {
  ASSERT_NO_FATAL_FAILURE(build(test::read_file(std::filesystem::path(KIVRO_SOURCE_DIR) / "examples/hello.kvs")));
  test::RunResult nm = test::run_program("arm-none-eabi-nm", {"prog"}, dir_.path());
  ASSERT_EQ(nm.status, 0) << nm.errors;
  std::vector<std::string> addresses, labels;
  for (const std::string& line : test::lines_of("\n" + nm.output)) {
    std::smatch m;
    if (std::regex_match(line, m, std::regex(R"(([0-9a-f]+) [tT] (C[0-9a-f]+))"))) {
      addresses.push_back("0x" + m[1].str());
      labels.push_back(m[2].str());
    }
  }
  ASSERT_GE(labels.size(), 4u) << nm.output;
  std::vector<std::string> args = {"-e", "prog"};
  args.insert(args.end(), addresses.begin(), addresses.end());
  test::RunResult a2l = test::run_program("arm-none-eabi-addr2line", args, dir_.path());
  ASSERT_EQ(a2l.status, 0) << a2l.errors;
  std::vector<std::string> places;
  for (const std::string& place : test::lines_of("\n" + a2l.output))
    if (!place.empty()) places.push_back(place);
  ASSERT_EQ(places.size(), labels.size()) << a2l.output;
  const std::vector<std::string> listing = test::lines_of("\n" + listing_);
  for (size_t i = 0; i < labels.size(); ++i) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(places[i], m, std::regex(R"(.*p\.s\.kvd:(\d+))"))) << places[i];
    size_t line = std::stoul(m[1].str());
    ASSERT_TRUE(line >= 1 && line <= listing.size()) << places[i];
    EXPECT_NE(listing[line - 1].find("; 0x" + labels[i].substr(1)), std::string::npos)
        << labels[i] << " maps to " << listing[line - 1];
  }
}

}  // namespace
}  // namespace kivro::exec
