// The vdltool program: its listing, the check report, the command line and
// its errors, and the message catalogue.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>
#include <sstream>

#include "commands.h"
#include "image.h"
#include "cartridge.h"
#include "cartridge_fixture.h"
#include "image_fixture.h"

namespace kivro::vdltool::test {

namespace {

using kivro::test::read_file;
using kivro::test::to_gbk;
using kivro::test::write_file;

// What list prints for worked_example(): kind, size, offset, path, with a directory's contents
// right after its own line. The offsets count from the start of the disk image, so the same text
// also serves when the image sits inside a cartridge.
const std::string kWorkedListing =
    "d          0 0x000000c0 a/\n"
    "-         40 0x00000140 a/x.bin\n"
    "-          5 0x00000180 B.TXT\n"
    "-          0 0x000001a0 a.txt\n";

// A set, because directory_iterator yields names in no particular order. Subdirectories are not
// descended into, but a stray one still shows up by its own name.
std::set<std::string> names_in(const std::filesystem::path& dir) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.insert(e.path().filename());
  return names;
}

// The conversion letters of a printf format, in order.
std::string conversions_of(const std::string& format) {
  std::string letters;
  // Digits between % and the letter are skipped, so "%08x" gives "x". A length modifier would be
  // captured in place of the conversion: "%lu" gives "l", which the comparisons below then refuse.
  std::regex conversion("%[0-9]*([a-z])");
  for (auto it = std::sregex_iterator(format.begin(), format.end(), conversion); it != std::sregex_iterator(); ++it)
    letters += (*it)[1].str();
  return letters;
}

}  // namespace

TEST(VdltoolList, ListsEveryEntryInImageOrder) {
  TempDir dir;
  write_file(dir / "vdl.pak", worked_example());
  RunResult r = vdltool({"list", "vdl.pak"}, dir);
  EXPECT_EQ(r.output, kWorkedListing);
  EXPECT_EQ(r.status, 0);
}

// A cartridge made by gbalink: the image at the first 4096-byte boundary
// after the runtime image, found and said so.
TEST(VdltoolList, FindsTheImageInACartridgeMadeByGbalink) {
  TempDir dir;
  write_file(dir / "vdl.pak", worked_example());
  // 5000 bytes end at 0x1388, and the next multiple of 4096 is 0x2000, the offset expected below.
  write_file(dir / "Kivro.bin", runtime_image(5000));
  ASSERT_EQ(kivro::test::run_program(GBALINK_PATH, {}, dir.path()).status, 0);
  RunResult r = vdltool({"list", "Kivro.gba"}, dir);
  EXPECT_EQ(r.output, to_gbk("磁盘映像位于文件偏移0x2000处\n") + kWorkedListing);
  EXPECT_EQ(r.status, 0);
  // The line giving the image's place is printed even when nothing is found. For a bare vdl.pak
  // there is no such line.
  r = vdltool({"check", "Kivro.gba"}, dir);
  EXPECT_EQ(r.output, to_gbk("磁盘映像位于文件偏移0x2000处\n没有发现问题\n"));
  EXPECT_EQ(r.status, 0);
}

// A directory whose block can't be reached still gets its own line, but a/x.bin below it is gone.
// The entries after it are listed as usual, then comes the problem, and the status is 1.
TEST(VdltoolList, ReportsWhatCannotBeReadAfterTheEntries) {
  TempDir dir;
  std::string image = worked_example();
  // A record keeps its offset 16 bytes in, so 0x50 belongs to the record at 0x40.
  set32(image, 0x50, 0x10000);  // a's block outside the image
  image[0x185] = 'x';           // not fatal: list doesn't mention it
  image.replace(0x80, 5, "a\nb\x7f!");  // a.txt renamed; control bytes printed escaped
  write_file(dir / "vdl.pak", image);
  RunResult r = vdltool({"list", "vdl.pak"}, dir);
  EXPECT_EQ(r.output, "d          0 0x00010000 a/\n"
                      "-          5 0x00000180 B.TXT\n"
                      "-          0 0x000001a0 a\\x0ab\\x7f!\n" +
                          to_gbk("映像偏移0x40：偏移0x10000超出映像 a/\n"));
  EXPECT_EQ(r.status, 1);
}

// The intact image comes first, to show that the problems further down come from the four changes
// alone.
TEST(VdltoolCheck, ReportsEachProblemWithItsOffsetAndPath) {
  TempDir dir;
  write_file(dir / "vdl.pak", worked_example());
  RunResult r = vdltool({"check", "vdl.pak"}, dir);
  EXPECT_EQ(r.output, to_gbk("没有发现问题\n"));
  EXPECT_EQ(r.status, 0);

  std::string image = worked_example();
  set32(image, 0x30, 0x20);  // root "." pointing at itself
  // The name, flags, offset and size fill bytes 0 to 23 of a record. 0x9c is byte 28 of the one at
  // 0x80.
  image[0x9c] = 1;           // a reserved byte of a.txt
  // B.TXT has 5 bytes at 0x180, so its fill starts at 0x185.
  image[0x185] = 'x';        // the fill after B.TXT
  // The parent of a is the root block at 0x0; 0xc0 is a's own block.
  set32(image, 0xf0, 0xc0);  // ".." of a
  write_file(dir / "vdl.pak", image);
  r = vdltool({"check", "vdl.pak"}, dir);
  // Problems in a record are reported at the record's start (0x80 for the byte at 0x9c), a bad
  // fill at the byte itself. The lines are expected in ascending offset.
  EXPECT_EQ(r.output, to_gbk("映像偏移0x20：“.”记录不正确（应指向0x0） /\n"
                             "映像偏移0x80：记录中应为零的字节不为零 a.txt\n"
                             "映像偏移0xe0：“..”记录不正确（应指向0x0） a/\n"
                             "映像偏移0x185：文件数据后的填充不是零字节 B.TXT\n"
                             "发现4个问题\n"));
  EXPECT_EQ(r.status, 1);
}

TEST(VdltoolCheck, PrintsAThousandProblemsAndCountsTheRest) {
  TempDir dir;
  const size_t count = kMaxShownProblems + 200;
  std::string image = label() + dot(0);
  // Label, ".", the files and the terminator make count + 3 records of 32 bytes: 1203 * 32 =
  // 0x9660. The empty files all point there, at the end of the image.
  const uint32_t end = static_cast<uint32_t>((count + 3) * 32);
  for (size_t i = 0; i < count; ++i) {
    // Starting at 100000 keeps every number at six digits, so the names are distinct and in
    // ascending byte order. The reserved byte is then the one problem of each record.
    std::string r = record("f" + std::to_string(100000 + i), 0x00, end);
    r[31] = 1;  // a reserved byte
    image += r;
  }
  image += kTerminator;
  write_file(dir / "vdl.pak", image);
  RunResult r = vdltool({"check", "vdl.pak"}, dir);
  EXPECT_EQ(r.status, 1);
  std::vector<std::string> lines;
  std::istringstream in(r.output);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  // The shown problems, one line for those left out, and the total, which counts the unlisted ones
  // too. Splitting GBK text at newlines works because no second byte of a GBK character is 0x0a.
  ASSERT_EQ(lines.size(), kMaxShownProblems + 2);
  EXPECT_EQ(lines[0], to_gbk("映像偏移0x40：记录中应为零的字节不为零 f100000"));
  EXPECT_EQ(lines[kMaxShownProblems], to_gbk("另有200个问题未列出"));
  EXPECT_EQ(lines.back(), to_gbk("发现1200个问题"));
}

// Help wins wherever it stands, even after a complete extract command; the directory listing shows
// that nothing was extracted.
TEST(VdltoolCommandLine, HelpPrintsUsageAndWritesNothing) {
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--help"}, {"-h"}, {"extract", "vdl.pak", "--help"}, {"list", "--help"}}) {
    TempDir dir;
    write_file(dir / "vdl.pak", worked_example());
    RunResult r = vdltool(args, dir);
    EXPECT_EQ(r.output, msg::kUsage.gbk) << args[0];
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"vdl.pak"});
  }
}

TEST(VdltoolCommandLine, ErrorsGiveOneMessageAndStatusOne) {
  TempDir dir;
  write_file(dir / "vdl.pak", worked_example());
  // Two 4096-byte blocks without a label record at either boundary.
  write_file(dir / "runtime.bin", std::string(8192, 'Z'));
  write_file(dir / "big.gba", "");
  std::filesystem::resize_file(dir / "big.gba", kMaxInputSize + 1);  // sparse
  struct Row {
    std::vector<std::string> args;
    std::string output;  // UTF-8
  };
  const std::string bad = "错误：参数不正确（用法见 vdltool --help）\n";
  const std::vector<Row> rows = {
      {{}, bad},
      {{"frobnicate", "vdl.pak"}, bad},
      {{"list"}, bad},
      {{"list", "vdl.pak", "vdl.pak"}, bad},
      {{"check", "--force", "vdl.pak"}, bad},
      {{"extract", "-x", "vdl.pak"}, bad},
      {{"extract", "vdl.pak", "out", "more"}, bad},
      {{"list", "missing.pak"}, "错误：无法打开输入文件 missing.pak\n"},
      {{"list", "."}, "错误：无法打开输入文件 .\n"},
      {{"check", "--hardware", "--force", "vdl.pak"}, bad},
      {{"extract", "--hardware", "vdl.pak"}, bad},
      {{"list", "runtime.bin"}, "错误：文件中没有磁盘映像 runtime.bin\n"},
      {{"extract", "runtime.bin"}, "错误：文件中没有磁盘映像 runtime.bin\n"},
      {{"list", "big.gba"}, "错误：输入文件超过64 MiB big.gba\n"},
  };
  for (const Row& row : rows) {
    RunResult r = vdltool(row.args, dir);
    // The first row has no arguments, so args[0] may not be read there.
    EXPECT_EQ(r.output, to_gbk(row.output)) << (row.args.empty() ? "" : row.args[0]);
    EXPECT_EQ(r.status, 1);
  }
  // Checked once after all the rows, which share the directory: a refused extract must not leave
  // an output directory behind.
  EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"big.gba", "runtime.bin", "vdl.pak"}));
  // "--" ends the options.
  write_file(dir / "-x", worked_example());
  // Without "--" the name would be taken for an option, as in the extract row above.
  RunResult r = vdltool({"list", "--", "-x"}, dir);
  EXPECT_EQ(r.output, kWorkedListing);
  EXPECT_EQ(r.status, 0);
}

TEST(VdltoolMessages, BytesAreTheGbkEncodingOfTheText) {
  // A message holds its text twice, as UTF-8 and as GBK bytes. Changing one without the other
  // fails here.
  for (const msg::Message* m : msg::kAll) EXPECT_EQ(to_gbk(m->text), m->gbk) << m->text;
}

// Each problem message takes the image offset, the value where it has one,
// and the path, in this order; the limits it names are the reader's.
TEST(VdltoolMessages, ProblemMessagesTakeTheCheckersArguments) {
  // The loop relies on the kinds being numbered from 0 with padding_missing last. A kind added
  // after it would go unchecked unless the bound moves too.
  for (int k = 0; k <= static_cast<int>(ProblemKind::padding_missing); ++k) {
    const ProblemInfo& info = problem_info(static_cast<ProblemKind>(k));
    std::string text = info.message->text;
    // The letters must match the arguments in type and order, since a printf mismatch is undefined
    // behaviour.
    EXPECT_EQ(conversions_of(text), info.has_value ? "xxs" : "xs") << text;
    EXPECT_TRUE(text.starts_with("映像偏移0x%x：")) << text;
  }
  EXPECT_NE(std::string(msg::kTooDeep.text).find(std::to_string(kMaxDepth)), std::string::npos);
  // The shift turns bytes into MiB, the unit the message uses.
  EXPECT_NE(std::string(msg::kInputTooLarge.text).find(std::to_string(kMaxInputSize >> 20)), std::string::npos);
}

// Each finding message takes the file offset and then as many unsigned
// values as the check gives it; it says which kind of finding it is.
TEST(VdltoolMessages, FindingMessagesTakeTheirValues) {
  // As above, too_large has to stay the last kind.
  for (int k = 0; k <= static_cast<int>(FindingKind::too_large); ++k) {
    const FindingInfo& info = finding_info(static_cast<FindingKind>(k));
    std::string text = info.message->text;
    std::string conversions = conversions_of(text);
    EXPECT_TRUE(std::regex_match(conversions, std::regex("[xu]*"))) << text;
    // The extra one is the file offset, which info.values doesn't count.
    EXPECT_EQ(conversions.size(), 1u + info.values) << text;
    EXPECT_TRUE(text.starts_with("文件偏移0x%x：")) << text;
    // Compared as equalities, so a warning without the marker fails, and so does the marker on any
    // other severity.
    EXPECT_EQ(text.find("：警告：") != std::string::npos, info.severity == Severity::warning) << text;
    EXPECT_EQ(text.ends_with("：真正的GBA不会启动这个卡带\n"), info.severity == Severity::hardware) << text;
  }
}

}  // namespace kivro::vdltool::test
