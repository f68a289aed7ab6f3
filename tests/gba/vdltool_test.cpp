// vdltool on a cartridge built by make-cartridge.sh: it finds the disk image
// behind the runtime image and lists the files of the Rom/ tree.
#include <gtest/gtest.h>

#include <sstream>

#include "cartridge.h"

namespace kivro::test {
namespace {

TEST_F(GbaPipeline, VdltoolListsTheFilesOfABuiltCartridge) {
  TempDir dir;
  const std::string program = "  set_frame_top 0x1000\n  jump main\nmain:\n  func_enter 16\n  push_byte 0\n  return\n";
  const std::map<std::string, std::string> files = {
      {"docs/notes/hello.txt", "Hello from the disk image!\n"}, {"docs/readme.txt", "beside\n"}, {"top.bin", "x"}};
  Outcome built = build_cartridge(dir, {program, false, files, 0});
  ASSERT_EQ(built.status, 0) << built.output;

  RunResult r = run_program(VDLTOOL_PATH, {"list", (dir / "out/Kivro.gba").string()});
  EXPECT_EQ(r.status, 0);
  std::istringstream lines(r.output);
  std::string first;
  std::getline(lines, first);
  uintmax_t runtime = std::filesystem::file_size(dir / "out/Kivro.bin");
  std::ostringstream at;
  at << std::hex << (runtime + 4095) / 4096 * 4096;
  EXPECT_EQ(first, to_gbk("磁盘映像位于文件偏移0x" + at.str() + "处"));
  std::vector<std::string> listed;
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::string kind, size, offset, path;
    fields >> kind >> size >> offset >> path;
    listed.push_back(kind + " " + size + " " + path);
  }
  EXPECT_EQ(listed, (std::vector<std::string>{"d 0 docs/", "d 0 docs/notes/", "- 27 docs/notes/hello.txt",
                                              "- 7 docs/readme.txt", "- 1 top.bin"}));
}

}  // namespace
}  // namespace kivro::test
