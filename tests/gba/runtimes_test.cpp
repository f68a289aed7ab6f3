// The two bundled runtimes share one service table
// (examples/runtime-common/services.h): the same program gives the same
// output and status on the qemu test runtime and on the example GBA runtime,
// the example programs included.
#include <gtest/gtest.h>

#include "cartridge.h"
#include "services.h"

namespace kivro::test {
namespace {

struct BothRuns {
  Outcome qemu, gba;
};

// Runs `source` on both runtimes with `files` as the tree their file services
// read (Rom/ packed into the cartridge; the directory the qemu program runs in).
BothRuns run_on_both(const std::string& source, const std::map<std::string, std::string>& files = {}) {
  TempDir gba_dir, qemu_dir;
  BothRuns runs;
  Outcome built = build_cartridge(gba_dir, {source, false, files, 0});
  EXPECT_EQ(built.status, 0) << built.output;
  runs.gba = run_cartridge(gba_dir);
  std::filesystem::create_directories(qemu_dir / "Rom");
  for (const auto& [path, content] : files) {
    std::filesystem::create_directories((qemu_dir / ("Rom/" + path)).parent_path());
    write_file(qemu_dir / ("Rom/" + path), content);
  }
  runs.qemu = run_on_qemu(qemu_dir, source, qemu_dir / "Rom");
  return runs;
}

std::string slot(int n) { return std::to_string(n); }

TEST_F(GbaPipeline, EveryServiceWorksAlikeOnBothRuntimes) {
  KIVRO_REQUIRE_QEMU();
  const std::map<std::string, std::string> files = {
      {"docs/notes/hello.txt", "Hello from the disk image!\n"},
      {"top.txt", "top"},
  };
  // file_read(path, a fresh zeroed destination, from, count) with its result
  // printed, then the bytes it copied.
  int destination = 0x2000;
  auto read = [&destination](const std::string& path, int from, int count) {
    destination += 0x100;
    const std::string address = "  push_word " + std::to_string(destination);
    return print_int("  push_string \"" + path + "\"\n store_arg 8\n" + address + "\n store_arg 12\n push_byte " +
                     std::to_string(from) + "\n store_arg 16\n push_byte " + std::to_string(count) +
                     "\n store_arg 20\n service " + slot(SLOT_FILE_READ)) +
           call(SLOT_PRINT_STRING, address) + print_char('|');
  };
  auto size = [](const std::string& path) {
    return print_int("  push_string \"" + path + "\"\n store_arg 8\n service " + slot(SLOT_FILE_SIZE));
  };
  const std::string program = in_main(
      // print string returns the length; print character; print integer
      print_int("  push_string \"abc\"\n store_arg 8\n service " + slot(SLOT_PRINT_STRING)) + print_char('Z') +
      print_char('\n') + print_int("  push_half -1234") +
      // print float: 2.5, -0.1, a large value, infinity
      call(SLOT_PRINT_FLOAT, "  push_word 0x40200000") + call(SLOT_PRINT_FLOAT, "  push_word 0xbdcccccd") +
      call(SLOT_PRINT_FLOAT, "  push_word 0x4b189680") + call(SLOT_PRINT_FLOAT, "  push_word 0x7f800000") +
      // add, print pair directly and through call_service_13 (which clears argument 0)
      print_int("  push_byte 40\n store_arg 8\n push_byte 2\n store_arg 12\n service " + slot(SLOT_ADD)) +
      "  push_byte 7\n store_arg 8\n push_half -8\n store_arg 12\n service " + slot(SLOT_PRINT_PAIR) +
      "\n clear_stack\n  call_service_13\n" +
      // file services: sizes, reads from the start, the middle, the end and past it, "\" separators,
      // a directory and a missing file
      size("docs/notes/hello.txt") + size("top.txt") + size("docs") + size("docs/none.txt") + size("") +
      read("docs\\\\notes\\\\hello.txt", 6, 200) + read("top.txt", 1, 1) + read("top.txt", 3, 5) +
      read("top.txt", 9, 5) + read("missing", 0, 5) + call(SLOT_EXIT, "  push_byte 9"));
  BothRuns runs = run_on_both(program, files);
  const std::string expected =
      "abc3\nZ\n-1234\n2.500000\n-0.100000\n10000000.000000\ninf\n42\n7 -8\n0 -8\n"
      "27\n3\n-1\n-1\n-1\n"
      "21\nfrom the disk image!\n|1\no|0\n|0\n|-1\n|";
  EXPECT_EQ(runs.qemu.output, expected);
  EXPECT_EQ(runs.qemu.status, 9);
  EXPECT_EQ(runs.gba.output, expected);
  EXPECT_EQ(runs.gba.status, 9);
}

// examples/*.kvs and the demo cartridge's program, unchanged, on both runtimes
// with the demo's Rom/ tree; examples/hello.kvs, the program that the README's
// demo runs first, with its known output.
TEST_F(GbaPipeline, ExampleProgramsGiveTheSameOutputOnBothRuntimes) {
  KIVRO_REQUIRE_QEMU();
  const std::filesystem::path examples = std::string(KIVRO_SOURCE_DIR) + "/examples";
  const std::filesystem::path demo_rom = examples / "gba-runtime/demo/Rom";
  std::map<std::string, std::string> demo_files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(demo_rom))
    if (entry.is_regular_file())
      demo_files[std::filesystem::relative(entry.path(), demo_rom).string()] = read_file(entry.path());
  const std::map<std::filesystem::path, std::string> known = {
      {examples / "hello.kvs", "Hello from Kivro byte-code!\n1\n1\n2\n6\n24\n120\n720\n6.283185\n"},
  };

  std::vector<std::filesystem::path> programs = {examples / "gba-runtime/demo/hello.kvs"};
  for (const auto& entry : std::filesystem::directory_iterator(examples))
    if (entry.path().extension() == ".kvs") programs.push_back(entry.path());
  ASSERT_GE(programs.size(), 2u);
  for (const std::filesystem::path& program : programs) {
    SCOPED_TRACE(program.string());
    BothRuns runs = run_on_both(read_file(program), demo_files);
    EXPECT_EQ(runs.qemu.status, 0) << runs.qemu.output;
    EXPECT_EQ(runs.gba.status, 0) << runs.gba.output;
    EXPECT_NE(runs.qemu.output, "");
    EXPECT_EQ(runs.gba.output, runs.qemu.output);
    if (auto output = known.find(program); output != known.end()) {
      EXPECT_EQ(runs.qemu.output, output->second);
    }
  }
}

}  // namespace
}  // namespace kivro::test
