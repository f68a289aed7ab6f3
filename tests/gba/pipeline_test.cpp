// Whole pipeline on the emulator core: byte-code source -> kvasm -> natcomp ->
// linked with the example runtime -> Kivro.bin; Rom/ -> vandrel -> vdl.pak;
// gbalink -> Kivro.gba -> booted headless by the harness.
//
// Runtime service slots (examples/gba-runtime): 0 exit, 1 print string,
// 2 print integer, 3 file size, 4 file read, 5 print character. A service's
// arguments are the words stored at frame top + 8, + 12, ...
#include <gtest/gtest.h>

#include "cartridge.h"

namespace kivro::test {
namespace {

// A program whose main function is `body`.
std::string in_main(const std::string& body) {
  return "  set_frame_top 0x1000\n  jump main\nmain:\n  func_enter 16\n" + body + "\n  end\n";
}

// Calls service `slot` with the value that `ops` leave on the stack as its
// argument and drops the result.
std::string call(int slot, const std::string& ops) {
  return ops + "\n  store_arg 8\n  service " + std::to_string(slot) + "\n  clear_stack\n";
}
std::string print_text(const std::string& literal) { return call(1, "  push_string " + literal); }
std::string print_int(const std::string& ops) { return call(2, ops); }
std::string print_char(char c) { return call(5, "  push_byte " + std::to_string(c)); }

// Prints text, integer division and remainder (through __divsi3, __modsi3)
// and float results (through the soft-float routines), then exits with 3.
const std::string kComputeProgram = in_main(
    print_text(R"("div ")") + print_int("push_byte 100\n push_byte 7\n div") + print_char(' ') +
    print_int("push_half -100\n push_byte 7\n div") + print_text(R"(" mod ")") +
    print_int("push_byte 100\n push_byte 7\n mod") + print_text(R"("\nfloat ")") +
    // (7.0 / 2.0) * 4 = 14
    print_int("push_byte 7\n int_to_float\n push_byte 2\n int_to_float\n fdiv\n"
              "push_byte 4\n fmul_float_int\n float_to_int") +
    print_char(' ') +
    // (1.5 + 2.25) * 100 = 375
    print_int("push_word 0x3fc00000\n push_word 0x40100000\n fadd\n push_byte 100\n fmul_float_int\n"
              "float_to_int") +
    print_char(' ') +
    // 1.5 < 2.25 is true (-1)
    print_int("push_word 0x3fc00000\n push_word 0x40100000\n fcmp_lt") + print_char('\n') +
    call(0, "push_byte 3"));

// Reads a file two directories down (the path once with "/", once with "\"):
// its size, its bytes from offset 6, and the size of a file that is not there.
const std::string kReadFileProgram = in_main(
    print_int("push_string \"docs/notes/hello.txt\"\n store_arg 8\n service 3") + print_char('\n') +
    print_int("push_string \"docs\\\\notes\\\\hello.txt\"\n store_arg 8\n"
              "push_word 0x2000\n store_arg 12\n"  // destination
              "push_byte 6\n store_arg 16\n"       // from file offset 6
              "push_byte 200\n store_arg 20\n"     // at most 200 bytes
              "service 4") +
    print_char('\n') + call(1, "push_word 0x2000") +
    print_int("push_string \"docs/hello.txt\"\n store_arg 8\n service 3") + call(0, "push_byte 0"));

const std::map<std::string, std::string> kRomTree = {
    {"docs/notes/hello.txt", "Hello from the disk image!\n"},
    {"docs/notes/other.txt", "not this one\n"},
    {"docs/readme.txt", "a file beside the directory\n"},
    {"top.bin", std::string(40, 'x')},
};

const char* kReadFileOutput = "27\n21\nfrom the disk image!\n-1";

TEST_F(GbaPipeline, PrintsAndComputesThroughDivisionAndSoftFloatRoutines) {
  TempDir dir;
  Outcome built = build_cartridge(dir, {kComputeProgram, false, {{"empty.txt", ""}}, 0});
  ASSERT_EQ(built.status, 0) << built.output;
  Outcome run = run_cartridge(dir);
  EXPECT_EQ(run.output, "div 14 -14 mod 2\nfloat 14 375 -1\n");
  EXPECT_EQ(run.status, 3);
}

TEST_F(GbaPipeline, ReadsAFileFromASubdirectoryOfTheDiskImage) {
  TempDir dir;
  Outcome built = build_cartridge(dir, {kReadFileProgram, false, kRomTree, 0});
  ASSERT_EQ(built.status, 0) << built.output;
  Outcome run = run_cartridge(dir);
  EXPECT_EQ(run.output, kReadFileOutput);
  EXPECT_EQ(run.status, 0);
}

// The runtime finds the disk image at the first multiple of 4096 at or after
// the end of its own image; padding the runtime puts that end exactly on a
// boundary and just past one.
TEST_F(GbaPipeline, FindsTheDiskImageBehindARuntimeImageLargerThan4096Bytes) {
  TempDir probe;
  ASSERT_EQ(build_cartridge(probe, {kReadFileProgram, false, kRomTree, 0}).status, 0);
  const long unpadded = static_cast<long>(std::filesystem::file_size(probe / "out/Kivro.bin"));
  ASSERT_EQ(unpadded % 4, 0);
  for (long runtime_size : {8192L, 8196L}) {
    SCOPED_TRACE(runtime_size);
    TempDir dir;
    Outcome built =
        build_cartridge(dir, {kReadFileProgram, false, kRomTree, static_cast<int>(runtime_size - unpadded)});
    ASSERT_EQ(built.status, 0) << built.output;
    ASSERT_EQ(std::filesystem::file_size(dir / "out/Kivro.bin"), static_cast<uintmax_t>(runtime_size));
    const std::string disk = read_file(dir / "out/vdl.pak");
    const std::string cartridge = read_file(dir / "out/Kivro.gba");
    const size_t disk_start = (static_cast<size_t>(runtime_size) + 4095) / 4096 * 4096;
    ASSERT_EQ(cartridge.size(), disk_start + disk.size());
    EXPECT_EQ(cartridge.substr(disk_start), disk);
    Outcome run = run_cartridge(dir);
    EXPECT_EQ(run.output, kReadFileOutput);
    EXPECT_EQ(run.status, 0);
  }
}

// The demo of the README: built and booted in one run of the script, which
// says where each file came from.
TEST_F(GbaPipeline, DemoCartridgeBuildsAndRuns) {
  TempDir dir;
  const std::string demo = std::string(GBA_RUNTIME_DIR) + "/demo/";
  Outcome run = make_cartridge({"--run", demo + "hello.kvs", demo + "Rom", (dir / "out").string()});
  EXPECT_EQ(run.status, 0) << run.output;
  for (const char* line : {"  program.s    natcomp from program.kbc\n", "  vdl.pak      vandrel from Rom/",
                           "  Kivro.gba    gbalink from Kivro.bin + vdl.pak",
                           "running Kivro.gba headless:\nKivro on the GBA\naverage of 17 and 30: 23\n100 x pi: 314\n"
                           "text/greeting.txt has 64 bytes:\n"
                           "Greetings from Rom/text/greeting.txt, read from the disk image.\n"})
    EXPECT_NE(run.output.find(line), std::string::npos) << line << "\nin:\n" << run.output;
}

// A failing tool stops the build with status 1 and its own message, and the
// output directory keeps nothing of an earlier build that could pass for
// this one's result.
const std::string kTrivial = in_main("push_byte 0\n return");

TEST_F(GbaPipeline, BuildStopsWhenNatcompReportsAnError) {
  TempDir dir;
  ASSERT_EQ(build_cartridge(dir, {kTrivial, false, {}, 0}).status, 0);
  Outcome built = build_cartridge(dir, {in_main("bytes 0x0a"), false, {}, 0}, "C.UTF-8");
  EXPECT_EQ(built.status, 1);
  EXPECT_NE(built.output.find("make-cartridge: natcomp failed on " + (dir / "program.kvs").string() +
                              ": 错误：不支持的字节码0xa发生在文件偏移"),
            std::string::npos)
      << built.output;
  EXPECT_EQ(std::filesystem::directory_iterator(dir / "out"), std::filesystem::directory_iterator())
      << "out/ is not empty";
}

TEST_F(GbaPipeline, BuildStopsWithTheMessageOfVandrelOrGbalink) {
  struct Case {
    const char* title;
    CartridgeSource source;
    const char* locale;
    std::string expected;
  };
  const std::string long_name = "Rom/name-of-16-bytes";
  const Case cases[] = {
      {"vandrel, UTF-8 terminal", {kTrivial, false, {{"name-of-16-bytes", "x"}}, 0}, "C.UTF-8",
       "make-cartridge: vandrel failed: 错误：名称超过15字节 " + long_name + "\n"},
      {"vandrel, other terminal", {kTrivial, false, {{"name-of-16-bytes", "x"}}, 0}, "C",
       "make-cartridge: vandrel failed: " + to_gbk("错误：名称超过15字节 ") + long_name + "\n"},
      // A runtime image of almost 32 MiB leaves no room for a disk image of 100 KB.
      {"gbalink", {kTrivial, false, {{"big.bin", std::string(100'000, 'x')}}, 32 * 1024 * 1024 - 64 * 1024}, "C.UTF-8",
       "make-cartridge: gbalink failed: 错误：卡带映像超过32 MiB（33554432字节）\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    TempDir dir;
    Outcome built = build_cartridge(dir, c.source, c.locale);
    EXPECT_EQ(built.status, 1);
    ASSERT_GE(built.output.size(), c.expected.size()) << built.output;
    EXPECT_EQ(built.output.substr(built.output.size() - c.expected.size()), c.expected);
    EXPECT_FALSE(std::filesystem::exists(dir / "out/Kivro.gba"));
    EXPECT_FALSE(std::filesystem::exists(dir / "out/Kivro.bin"));
  }
}

// Returning from main ends the program with main's result as its status.
TEST_F(GbaPipeline, ReturnFromMainIsAnExit) {
  TempDir dir;
  const std::string program = in_main("push_byte 42\n return");
  ASSERT_EQ(build_cartridge(dir, {program, false, {}, 0}).status, 0);
  Outcome run = run_cartridge(dir);
  EXPECT_EQ(run.output, "");
  EXPECT_EQ(run.status, 42);
}

// Runs the harness rejects: each must end in its failure status and say why.
TEST_F(GbaPipeline, HarnessReportsRestartsStuckProgramsAndUnknownServices) {
  struct Case {
    const char* name;
    CartridgeSource source;
    const char* message;
  } cases[] = {
      {"unknown service", {in_main(call(77, "push_byte 1")), false, {}, 0},
       "gba-harness: unknown service 77\n"},
      {"slot 13 through its own op", {in_main("call_service_13"), false, {}, 0},
       "gba-harness: unknown service 13\n"},
      {"stuck", {in_main("loop: jump loop"), false, {}, 0}, "gba-harness: no exit within 30 frames (stuck program)\n"},
      {"restart",
       {"\t.text\n\t.align\t2\n\t.global\tmain\nmain:\n\tmov\tr0,#0x08000000\n\tbx\tr0\n", true, {}, 0},
       "gba-harness: the cartridge restarted (start-up seen twice)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    Outcome built = build_cartridge(dir, c.source);
    ASSERT_EQ(built.status, 0) << built.output;
    Outcome run = run_cartridge(dir, 30);
    EXPECT_EQ(run.output, c.message);
    EXPECT_EQ(run.status, 125);
  }
}

}  // namespace
}  // namespace kivro::test
