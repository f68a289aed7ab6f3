// Whole pipeline on the emulator core: byte-code source -> kvasm -> natcomp ->
// linked with the example runtime -> Kivro.bin; Rom/ -> vandrel -> vdl.pak;
// gbalink -> Kivro.gba -> booted headless by the harness.
//
// The programs call the services of examples/runtime-common/services.h; a
// service's arguments are the words stored at frame top + 8, + 12, ...
#include <gtest/gtest.h>

#include "cartridge.h"
#include "services.h"

namespace kivro::test {
namespace {

// Prints text, integer division and remainder (through __divsi3, __modsi3)
// and float results (through the soft-float routines), then exits with 3.
const std::string kComputeProgram = in_main(
    print_text(R"("div ")") + print_int("push_byte 100\n push_byte 7\n div") +
    print_int("push_half -100\n push_byte 7\n div") + print_text(R"("mod ")") +
    print_int("push_byte 100\n push_byte 7\n mod") + print_text(R"("float ")") +
    // (7.0 / 2.0) * 4 = 14
    print_int("push_byte 7\n int_to_float\n push_byte 2\n int_to_float\n fdiv\n"
              "push_byte 4\n fmul_float_int\n float_to_int") +
    // (1.5 + 2.25) * 100 = 375
    print_int("push_word 0x3fc00000\n push_word 0x40100000\n fadd\n push_byte 100\n fmul_float_int\n"
              "float_to_int") +
    // 1.5 < 2.25 is true (-1)
    print_int("push_word 0x3fc00000\n push_word 0x40100000\n fcmp_lt") + print_char('!') +
    call(SLOT_EXIT, "push_byte 3"));

// Reads a file two directories down (the path once with "/", once with "\"):
// its size, its bytes from offset 6, and the size of a file that is not there.
const std::string kReadFileProgram = in_main(
    print_int("push_string \"docs/notes/hello.txt\"\n store_arg 8\n service " + std::to_string(SLOT_FILE_SIZE)) +
    print_int("push_string \"docs\\\\notes\\\\hello.txt\"\n store_arg 8\n"
              "push_word 0x2000\n store_arg 12\n"  // destination
              "push_byte 6\n store_arg 16\n"       // from file offset 6
              "push_byte 200\n store_arg 20\n"     // at most 200 bytes
              "service " + std::to_string(SLOT_FILE_READ)) +
    call(SLOT_PRINT_STRING, "push_word 0x2000") +
    print_int("push_string \"docs/hello.txt\"\n store_arg 8\n service " + std::to_string(SLOT_FILE_SIZE)) +
    call(SLOT_EXIT, "push_byte 0"));

const std::map<std::string, std::string> kRomTree = {
    {"docs/notes/hello.txt", "Hello from the disk image!\n"},
    {"docs/notes/other.txt", "not this one\n"},
    {"docs/readme.txt", "a file beside the directory\n"},
    {"top.bin", std::string(40, 'x')},
};

const char* kReadFileOutput = "27\n21\nfrom the disk image!\n-1\n";

TEST_F(GbaPipeline, PrintsAndComputesThroughDivisionAndSoftFloatRoutines) {
  TempDir dir;
  Outcome built = build_cartridge(dir, {kComputeProgram, false, {{"empty.txt", ""}}, 0});
  ASSERT_EQ(built.status, 0) << built.output;
  Outcome run = run_cartridge(dir);
  EXPECT_EQ(run.output, "div 14\n-14\nmod 2\nfloat 14\n375\n-1\n!");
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
// the end of its own image; padding the runtime puts that end exactly on the
// next boundary and just past it.
TEST_F(GbaPipeline, FindsTheDiskImageBehindARuntimeImageLargerThan4096Bytes) {
  TempDir probe;
  ASSERT_EQ(build_cartridge(probe, {kReadFileProgram, false, kRomTree, 0}).status, 0);
  const long unpadded = static_cast<long>(std::filesystem::file_size(probe / "out/Kivro.bin"));
  ASSERT_EQ(unpadded % 4, 0);
  const long boundary = (unpadded / 4096 + 1) * 4096;
  for (long runtime_size : {boundary, boundary + 4}) {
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
// says where each file came from. Its header passes the complement check
// that the console and emulators make; the logo area stays zero.
TEST_F(GbaPipeline, DemoCartridgeBuildsAndRuns) {
  TempDir dir;
  const std::string demo = std::string(GBA_RUNTIME_DIR) + "/demo/";
  Outcome run = make_cartridge({"--run", demo + "hello.kvs", demo + "Rom", (dir / "out").string()});
  EXPECT_EQ(run.status, 0) << run.output;
  for (const char* line : {"  program.s    natcomp from program.kbc\n", "  vdl.pak      vandrel from Rom/",
                           "  Kivro.gba    gbalink from Kivro.bin + vdl.pak",
                           "running Kivro.gba headless:\nKivro on the GBA\n================\n"
                           "average of 17 and 30: 23\n2 x pi: 6.283185\nsize of text/greeting.txt: 83\n"
                           "Greetings from Rom/text/\ngreeting.txt, read from the\ndisk image packed by vandrel.\n"})
    EXPECT_NE(run.output.find(line), std::string::npos) << line << "\nin:\n" << run.output;
  const std::string cartridge = read_file(dir / "out/Kivro.gba");
  ASSERT_GE(cartridge.size(), 0xc0u);
  EXPECT_TRUE(header_check_holds(cartridge));
  EXPECT_EQ(cartridge.substr(4, 0x9c), std::string(0x9c, '\0'));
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
      {"slot 0, which no runtime assigns", {in_main(call(0, "push_byte 1")), false, {}, 0},
       "gba-harness: unknown service 0\n"},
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
