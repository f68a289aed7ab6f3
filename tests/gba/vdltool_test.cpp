// vdltool on cartridges built by make-cartridge.sh: it finds the disk image
// behind the runtime image and lists the files of the Rom/ tree; its check of
// the demo cartridge finds only the logo that the example runtime leaves out.
#include <gtest/gtest.h>

#include <sstream>

#include "cartridge.h"
#include "vdltool/cartridge_fixture.h"

namespace kivro::test {
namespace {

const std::string kNoLogo = "文件偏移0x4：标志区全是零字节，应为标准标志（CRC-32为0xd0beb55e）：真正的GBA不会启动这个卡带";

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
  std::string logo;
  std::getline(lines, logo);
  EXPECT_EQ(logo, to_gbk(kNoLogo));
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

// The demo cartridge as the README shows it: emulators start it, a real
// console would not (no logo), so check reports that with status 0 and
// --hardware makes it an error. A runtime that puts the logo in its header
// gets a clean --hardware check: here a logo area with the standard logo's
// CRC-32 stands in for it (the complement doesn't cover the logo area).
TEST_F(GbaPipeline, VdltoolChecksTheDemoCartridge) {
  TempDir dir;
  const std::string demo = std::string(GBA_RUNTIME_DIR) + "/demo";
  Outcome built = make_cartridge({demo + "/hello.kvs", demo + "/Rom", (dir / "out").string()});
  ASSERT_EQ(built.status, 0) << built.output;
  const std::filesystem::path gba = dir / "out/Kivro.gba";
  std::ostringstream at;
  at << std::hex << (std::filesystem::file_size(dir / "out/Kivro.bin") + 4095) / 4096 * 4096;
  const std::string image_at = "磁盘映像位于文件偏移0x" + at.str() + "处\n";

  RunResult r = run_program(VDLTOOL_PATH, {"check", gba.string()});
  EXPECT_EQ(r.output, to_gbk(image_at + kNoLogo +
                             "\n真正的GBA不会启动这个卡带：1处只有真机检查，模拟器照常启动（--hardware 把它们算作问题）\n"));
  EXPECT_EQ(r.status, 0);
  r = run_program(VDLTOOL_PATH, {"check", "--hardware", gba.string()});
  EXPECT_EQ(r.output, to_gbk(image_at + kNoLogo + "\n发现1个问题\n"));
  EXPECT_EQ(r.status, 1);

  std::string cartridge = read_file(gba);
  vdltool::test::set_logo_crc(cartridge, vdltool::test::kStandardLogoCrc);
  write_file(gba, cartridge);
  r = run_program(VDLTOOL_PATH, {"check", "--hardware", gba.string()});
  EXPECT_EQ(r.output, to_gbk(image_at + "没有发现问题\n"));
  EXPECT_EQ(r.status, 0);
}

}  // namespace
}  // namespace kivro::test
