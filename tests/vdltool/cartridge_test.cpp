// The cartridge check: runtime images made by hand, put together with a disk
// image by vandrel and gbalink, their headers and layout then broken one way
// at a time; each finding with its line and what it does to the exit status,
// with and without --hardware. Also files over 32 MiB and the listing.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "cartridge.h"
#include "cartridge_fixture.h"
#include "commands.h"

namespace kivro::vdltool::test {

namespace {

using kivro::test::read_file;
using kivro::test::run_program;
using kivro::test::to_gbk;
using kivro::test::write_file;

constexpr size_t kRuntimeSize = 5000;  // the disk image follows at 0x2000
constexpr size_t kPakSize = 160;       // Rom/hello.txt ("hi"): a block of 4 records, 32 bytes of data

// vdl.pak of a one-file tree, made by vandrel.
std::string pak() {
  static const std::string made = [] {
    TempDir dir;
    std::filesystem::create_directory(dir / "Rom");
    write_file(dir / "Rom/hello.txt", "hi");
    EXPECT_EQ(run_program(VANDREL_PATH, {}, dir.path()).status, 0);
    return read_file(dir / "vdl.pak");
  }();
  return made;
}

// Kivro.gba made by gbalink from `runtime` and pak() in `dir`.
std::string link(const TempDir& dir, const std::string& runtime) {
  write_file(dir / "Kivro.bin", runtime);
  write_file(dir / "vdl.pak", pak());
  EXPECT_EQ(run_program(GBALINK_PATH, {}, dir.path()).status, 0);
  return read_file(dir / "Kivro.gba");
}

// What check prints after the findings.
std::string summary(size_t errors, unsigned hardware, unsigned warnings) {
  std::string out;
  if (hardware)
    out += "真正的GBA不会启动这个卡带：" + std::to_string(hardware) +
           "处只有真机检查，模拟器照常启动（--hardware 把它们算作问题）\n";
  if (warnings) out += std::to_string(warnings) + "个警告\n";
  if (errors) out += "发现" + std::to_string(errors) + "个问题\n";
  if (!errors && !hardware && !warnings) out += "没有发现问题\n";
  return out;
}

const std::string kReal = "：真正的GBA不会启动这个卡带";
const std::string kAt2000 = "磁盘映像位于文件偏移0x2000处\n";
const std::string kLogoZero = "文件偏移0x4：标志区全是零字节，应为标准标志（CRC-32为0xd0beb55e）" + kReal + "\n";

// Finding lines of the table below, with what was found.
std::string entry_word(const std::string& word) {
  return "文件偏移0x0：入口的字是" + word + "，不是无条件ARM跳转（最高字节应为0xea）\n";
}
std::string entry_to(const std::string& address) {
  return "文件偏移0x0：入口跳转到" + address + "，应跳到运行时映像的代码中（0x080000c0到0x08001ffc）\n";
}
std::string multiboot(const std::string& word) {
  return "文件偏移0xc0：警告：卡带只有8352字节（不超过256 KiB），这里的字" + word +
         "却不是无条件ARM跳转：模拟器可能把它当作多重启动映像启动\n";
}
std::string no_image(const std::string& at) {
  return "文件偏移" + at + "：到文件末尾都没有找到磁盘映像（4096字节边界上的标签记录“Vandrel 1.0”）\n";
}

struct Row {
  const char* what;
  std::function<void(std::string&)> runtime;  // changes Kivro.bin before gbalink runs
  // changes Kivro.gba after it; gets the runtime image
  std::function<void(std::string&, const std::string&)> cartridge;
  std::string output;  // UTF-8: the image's place and the findings, without the summary
  unsigned errors = 0, hardware = 0, warnings = 0;
};

void keep(std::string&) {}
void keep_cartridge(std::string&, const std::string&) {}

std::string hex(uint32_t value, int width = 0) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%0*x", width, value);
  return text;
}

const std::vector<Row>& rows() {
  static const std::vector<Row> table = {
      {"a header a real console accepts, gbalink's layout", keep, keep_cartridge, kAt2000},
      // the entry branch
      {"entry word a mov", [](std::string& r) { set32(r, 0, 0xe3a00000); }, keep_cartridge,
       kAt2000 + entry_word("0xe3a00000"), 1},
      {"entry a conditional branch", [](std::string& r) { set32(r, 0, 0x0a00002e); }, keep_cartridge,
       kAt2000 + entry_word("0x0a00002e"), 1},
      {"entry into the disk image", [](std::string& r) { set32(r, 0, 0xea0007fe); }, keep_cartridge,
       kAt2000 + entry_to("0x08002000"), 1},
      {"entry the last word before it", [](std::string& r) { set32(r, 0, 0xea0007fd); }, keep_cartridge,
       kAt2000},
      {"entry to itself, inside the header", [](std::string& r) { set32(r, 0, 0xeafffffe); }, keep_cartridge,
       kAt2000 + entry_to("0x08000000"), 1},
      {"entry backwards out of the cartridge", [](std::string& r) { set32(r, 0, 0xeafffff0); }, keep_cartridge,
       kAt2000 + entry_to("0x07ffffc8"), 1},
      // what only a real console checks
      {"logo area zero",
       [](std::string& r) {
         r.replace(4, 156, std::string(156, '\0'));
         set_complement(r);
       },
       keep_cartridge,
       kAt2000 + kLogoZero, 0, 1},
      {"logo area one bit off",
       [](std::string& r) { r[0x50] ^= 1; }, keep_cartridge,
       [] {
         std::string r = runtime_image(kRuntimeSize);
         r[0x50] ^= 1;
         return kAt2000 + "文件偏移0x4：标志区的CRC-32是" + hex(logo_crc(r), 8) + "，应为标准标志的0xd0beb55e" + kReal +
                "\n";
       }(),
       0, 1},
      {"byte 0xb2 not 0x96, the complement made right",
       [](std::string& r) {
         r[0xb2] = 0;
         set_complement(r);
       },
       keep_cartridge, kAt2000 + "文件偏移0xb2：固定值字节是0x00，应为0x96" + kReal + "\n", 0, 1},
      {"complement byte off by one", [](std::string& r) { r[0xbd] = static_cast<char>(r[0xbd] + 1); },
       keep_cartridge,
       [] {
         uint8_t right = complement_of(runtime_image(kRuntimeSize));
         return kAt2000 + "文件偏移0xbd：头部校验字节是" + hex(uint8_t(right + 1), 2) + "，应为" + hex(right, 2) + kReal +
                "\n";
       }(),
       0, 1},
      {"complement left zero by a runtime that never computes it", [](std::string& r) { r[0xbd] = 0; },
       keep_cartridge,
       kAt2000 + "文件偏移0xbd：头部校验字节是0x00，应为" + hex(complement_of(runtime_image(kRuntimeSize)), 2) + kReal +
           "\n",
       0, 1},
      // emulators' traps and the layout
      {"no branch at 0xc0 in a small image", [](std::string& r) { set32(r, 0xc0, 0xe1a00000); }, keep_cartridge,
       kAt2000 + multiboot("0xe1a00000"), 0, 0, 1},
      {"a fill of 0xff bytes", keep,
       [](std::string& c, const std::string&) {
         c.replace(kRuntimeSize, 0x2000 - kRuntimeSize, 0x2000 - kRuntimeSize, '\xff');
       },
       kAt2000 + "文件偏移0x1388：警告：磁盘映像前的3192个填充字节是0xff，应为零字节\n", 0, 0, 1},
      {"a runtime ending on the boundary in 15 bytes of 0xff: its own, no fill",
       [](std::string& r) {
         for (size_t i = r.size(); i < 0x2000 - 15; ++i) r += static_cast<char>(1 + i % 251);
         r.append(15, '\xff');
       },
       keep_cartridge, kAt2000},
      {"a runtime padded with 4096 zero bytes", [](std::string& r) { r.append(4096, '\0'); }, keep_cartridge,
       "磁盘映像位于文件偏移0x3000处\n"
       "文件偏移0x1388：警告：磁盘映像前有7288个相同的字节，而gbalink的填充少于4096字节："
       "运行时映像如果在这里结束，运行时会在0x2000处找磁盘映像\n",
       0, 0, 1},
      {"the disk image right behind the runtime image, not at a boundary", keep,
       [](std::string& c, const std::string& r) { c = r + pak(); },
       "磁盘映像位于文件偏移0x1388处\n文件偏移0x1388：磁盘映像不在4096字节的边界上，应在0x2000\n", 1},
      {"no disk image", keep, [](std::string& c, const std::string& r) { c = r; },
       no_image("0x1388"), 1},
      {"a file shorter than the header", keep, [](std::string& c, const std::string& r) { c = r.substr(0, 100); },
       "文件偏移0x0：文件只有100字节，放不下192字节的卡带头部\n" + no_image("0x64"), 2},
      {"a damaged disk image", keep, [](std::string& c, const std::string&) { c[0x2000 + 0x14] = 1; },
       kAt2000 + "映像偏移0x0：标签记录不正确 /\n", 1},
      {"all a real console checks wrong at once, and a warning",
       [](std::string& r) {
         r.replace(4, 156, std::string(156, '\0'));
         r[0xb2] = 0x69;
         r[0xbd] = 0x12;
         set32(r, 0xc0, 0);
       },
       keep_cartridge,
       kAt2000 + kLogoZero + "文件偏移0xb2：固定值字节是0x69，应为0x96" + kReal + "\n文件偏移0xbd：头部校验字节是0x12，应为" +
           [] {
             std::string r = runtime_image(kRuntimeSize);
             r[0xb2] = 0x69;
             return hex(complement_of(r), 2);
           }() +
           kReal + "\n" + multiboot("0x00000000"),
       0, 3, 1},
  };
  return table;
}

}  // namespace

TEST(VdltoolCartridge, ChecksumsAndBranches) {
  EXPECT_EQ(crc32(bytes("123456789")), 0xcbf43926u);  // the CRC-32 check value
  const std::string runtime = runtime_image(kRuntimeSize);
  EXPECT_EQ(crc32(bytes(runtime).subspan(4, 156)), kStandardLogoCrc);
  EXPECT_TRUE(is_branch(0xea000000));
  EXPECT_FALSE(is_branch(0xeb000000));  // bl
  EXPECT_FALSE(is_branch(0x0a000000));  // beq
  EXPECT_EQ(branch_target(0xea00002e, 0), 0xc0);
  EXPECT_EQ(branch_target(0xeaffffff, 0xc0), 0xc4);
  EXPECT_EQ(branch_target(0xea7fffff, 0), 8 + 4 * int64_t{0x7fffff});
  EXPECT_EQ(branch_target(0xea800000, 0), 8 - 4 * int64_t{0x800000});
}

TEST(VdltoolCartridge, EachFindingWithItsLineAndStatus) {
  ASSERT_EQ(pak().size(), kPakSize);
  ASSERT_EQ(runtime_image(kRuntimeSize).size() + (0x2000 - kRuntimeSize) + kPakSize, 8352u);
  for (const Row& row : rows()) {
    TempDir dir;
    std::string runtime = runtime_image(kRuntimeSize);
    row.runtime(runtime);
    std::string cartridge = link(dir, runtime);
    row.cartridge(cartridge, runtime);
    write_file(dir / "Kivro.gba", cartridge);

    RunResult r = vdltool({"check", "Kivro.gba"}, dir);
    EXPECT_EQ(r.output, to_gbk(row.output + summary(row.errors, row.hardware, row.warnings))) << row.what;
    EXPECT_EQ(r.status, row.errors ? 1 : 0) << row.what;
    // With --hardware what only a real console refuses counts as a problem too.
    r = vdltool({"check", "--hardware", "Kivro.gba"}, dir);
    EXPECT_EQ(r.output, to_gbk(row.output + summary(row.errors + row.hardware, 0, row.warnings))) << row.what;
    EXPECT_EQ(r.status, row.errors + row.hardware ? 1 : 0) << row.what;
  }
}

// A cartridge holds at most 32 MiB: one of exactly that size is clean, one
// MiB more is an error. Sparse files of zero bytes behind the disk image.
TEST(VdltoolCartridge, LargerThan32MiBIsAnError) {
  TempDir dir;
  std::string cartridge = link(dir, runtime_image(kRuntimeSize));
  write_file(dir / "32.gba", cartridge);
  std::filesystem::resize_file(dir / "32.gba", kMaxCartridgeSize);
  RunResult r = vdltool({"check", "--hardware", "32.gba"}, dir);
  EXPECT_EQ(r.output, to_gbk(kAt2000 + "没有发现问题\n"));
  EXPECT_EQ(r.status, 0);

  write_file(dir / "33.gba", cartridge);
  std::filesystem::resize_file(dir / "33.gba", 33 * 1024 * 1024);
  r = vdltool({"check", "33.gba"}, dir);
  const std::string too_large = "文件偏移0x2000000：卡带有34603008字节，超过32 MiB（33554432字节）\n";
  EXPECT_EQ(r.output, to_gbk(kAt2000 + too_large + "发现1个问题\n"));
  EXPECT_EQ(r.status, 1);
  // The listing reads the tree all the same.
  r = vdltool({"list", "33.gba"}, dir);
  EXPECT_EQ(r.output, to_gbk(kAt2000 + too_large) + "-          2 0x00000080 hello.txt\n");
  EXPECT_EQ(r.status, 0);
}

// list of a cartridge says what check says of it before the entries; its
// status stays that of reading the tree.
TEST(VdltoolCartridge, ListShowsTheFindingsBeforeTheEntries) {
  TempDir dir;
  std::string runtime = runtime_image(kRuntimeSize);
  set32(runtime, 0, 0);
  runtime.replace(4, 156, std::string(156, '\0'));
  set_complement(runtime);
  link(dir, runtime);
  RunResult r = vdltool({"list", "Kivro.gba"}, dir);
  EXPECT_EQ(r.output, to_gbk(kAt2000 + entry_word("0x00000000") + kLogoZero) + "-          2 0x00000080 hello.txt\n");
  EXPECT_EQ(r.status, 0);
  // --hardware belongs to check.
  r = vdltool({"list", "--hardware", "Kivro.gba"}, dir);
  EXPECT_EQ(r.output, to_gbk("错误：参数不正确（用法见 vdltool --help）\n"));
  EXPECT_EQ(r.status, 1);
}

}  // namespace kivro::vdltool::test
