// vdltool extract: round trips through vandrel on random trees, the names
// and images it refuses, what it does with what already stands in DIR, and
// that a failed write leaves no file behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <random>

#include "image_fixture.h"

namespace kivro::vdltool::test {

namespace {

namespace fs = std::filesystem;
using kivro::test::read_file;
using kivro::test::run_program;
using kivro::test::to_gbk;
using kivro::test::write_file;

// Every path below `root` (links not followed) with its file's bytes, "<dir>"
// for a directory or "<link>" for a link.
std::map<std::string, std::string> snapshot(const fs::path& root) {
  std::map<std::string, std::string> tree;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    std::string path = e.path().lexically_relative(root);
    if (e.is_symlink())
      tree[path] = "<link>";
    else if (e.is_directory())
      tree[path] = "<dir>";
    else
      tree[path] = read_file(e.path());
  }
  return tree;
}

// A random tree: names of 1 to 15 bytes (letters, digits, punctuation and
// bytes above 0x7f; never a leading "."), files of sizes around multiples of
// 32, up to four levels.
class RandomTree {
 public:
  explicit RandomTree(unsigned seed) : rng_(seed) {}

  void fill(const fs::path& dir, int depth) {
    fs::create_directories(dir);
    int count = depth == 0 ? pick(3, 10) : pick(0, 6);
    for (int i = 0; i < count; ++i) {
      std::string name = random_name();
      if (fs::exists(dir / name)) continue;
      if (depth < 4 && pick(0, 2) == 0)
        fill(dir / name, depth + 1);
      else
        write_file(dir / name, random_bytes(random_size()));
    }
  }

 private:
  int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng_); }

  std::string random_name() {
    static const std::string plain = "ABCXYZabcxyz0129_-+=~ .";
    std::string name;
    int length = pick(0, 3) == 0 ? 15 : pick(1, 14);
    for (int i = 0; i < length; ++i) {
      char c = pick(0, 4) == 0 ? static_cast<char>(pick(0x80, 0xff)) : plain[pick(0, plain.size() - 1)];
      name += i == 0 && c == '.' ? 'D' : c;
    }
    return name;
  }

  size_t random_size() {
    static const size_t sizes[] = {0, 1, 31, 32, 33, 64, 95};
    return pick(0, 2) == 0 ? sizes[pick(0, 6)] : static_cast<size_t>(pick(0, 5000));
  }

  std::string random_bytes(size_t count) {
    std::string bytes(count, '\0');
    for (char& c : bytes) c = static_cast<char>(pick(0, 255));
    return bytes;
  }

  std::mt19937 rng_;
};

RunResult vandrel_in(const fs::path& dir) { return run_program(VANDREL_PATH, {}, dir); }

// An image with the worked example's layout whose x.bin (record 0x100) or a
// (record 0x40) is renamed.
std::string renamed(size_t record, const std::string& name) {
  std::string image = worked_example();
  image.replace(record, 15, std::string(15, '\0'));
  image.replace(record, name.size(), name);
  return image;
}

}  // namespace

// vandrel, extract, the same tree byte for byte; vandrel on the extracted
// tree gives the same image, which check finds clean.
TEST(VdltoolExtract, RoundTripsRandomTreesThroughVandrel) {
  for (unsigned seed = 1; seed <= 25; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    TempDir dir;
    RandomTree(seed).fill(dir / "first/Rom", 0);
    fs::create_directories(dir / "second");
    ASSERT_EQ(vandrel_in(dir / "first").status, 0);
    RunResult r = vdltool({"check", "first/vdl.pak"}, dir);
    EXPECT_EQ(r.status, 0) << r.output;
    // DIR defaults to Rom in the current directory.
    r = run_program(VDLTOOL_PATH, {"extract", "../first/vdl.pak"}, dir / "second");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output, "");
    EXPECT_EQ(snapshot(dir / "second/Rom"), snapshot(dir / "first/Rom"));
    ASSERT_EQ(vandrel_in(dir / "second").status, 0);
    EXPECT_EQ(read_file(dir / "second/vdl.pak"), read_file(dir / "first/vdl.pak"));
  }
}

TEST(VdltoolExtract, ExtractsFromACartridge) {
  TempDir dir;
  RandomTree(99).fill(dir / "Rom", 0);
  write_file(dir / "Kivro.bin", std::string(4097, '\x11'));
  ASSERT_EQ(vandrel_in(dir.path()).status, 0);
  ASSERT_EQ(run_program(GBALINK_PATH, {}, dir.path()).status, 0);
  RunResult r = vdltool({"extract", "Kivro.gba", "out"}, dir);
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(snapshot(dir / "out"), snapshot(dir / "Rom"));
}

// Names that would reach outside DIR or can't be one path component, and
// images whose tree can't be read whole: nothing at all is written.
TEST(VdltoolExtract, RefusesUnsafeNamesAndUnreadableTreesWritingNothing) {
  std::string cycle = worked_example();
  set32(cycle, 0x50, 0);
  struct Row {
    std::string image;
    std::string problem;  // UTF-8
  };
  const std::vector<Row> rows = {
      {renamed(0x100, "../../../etc/x"), "映像偏移0x100：名称无效 a/../../../etc/x"},
      {renamed(0x100, "..\\..\\x"), "映像偏移0x100：名称无效 a/..\\..\\x"},
      {renamed(0x100, "/etc/x"), "映像偏移0x100：名称无效 a//etc/x"},
      {renamed(0x100, std::string("a\0b", 3)), "映像偏移0x100：名称无效 a/a\\x00b"},
      {renamed(0x100, "."), "映像偏移0x100：名称无效 a/."},
      {renamed(0x100, ".."), "映像偏移0x100：名称无效 a/.."},
      {renamed(0x40, ".."), "映像偏移0x40：名称无效 ../"},
      {cycle, "映像偏移0x40：目录块0x0被重复引用 a/"},
  };
  for (const Row& row : rows) {
    TempDir dir;
    write_file(dir / "vdl.pak", row.image);
    RunResult r = vdltool({"extract", "--force", "vdl.pak", "out"}, dir);
    EXPECT_EQ(r.output, to_gbk(row.problem + "\n错误：磁盘映像有问题，没有解包\n")) << row.problem;
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(snapshot(dir.path()), (std::map<std::string, std::string>{{"vdl.pak", row.image}})) << row.problem;
  }
}

// What stands in DIR already: files are kept unless --force is given, links
// are never followed, a directory is entered.
TEST(VdltoolExtract, LeavesWhatStandsInDirUnlessForcedAndNeverFollowsLinks) {
  struct Row {
    const char* what;
    std::function<void(const TempDir&)> prepare;
    bool force;
    std::string output;  // UTF-8
    std::map<std::string, std::string> expected;  // out/ and elsewhere/ afterwards
  };
  const std::string x_bin = x_bin_data();
  auto full = [&](std::map<std::string, std::string> more) {
    std::map<std::string, std::string> tree{{"out", "<dir>"},        {"out/a", "<dir>"},       {"out/a/x.bin", x_bin},
                                            {"out/B.TXT", "hello"},  {"out/a.txt", ""},        {"elsewhere", "<dir>"}};
    for (auto& [path, content] : more) tree[path] = content;
    return tree;
  };
  const std::vector<Row> rows = {
      {"a file in the way", [](const TempDir& d) { write_file(d / "out/B.TXT", "old"); }, false,
       "错误：文件已存在 out/B.TXT（用 --force 覆盖）\n",
       {{"out", "<dir>"}, {"out/a", "<dir>"}, {"out/a/x.bin", x_bin}, {"out/B.TXT", "old"}, {"elsewhere", "<dir>"}}},
      {"a file replaced when forced", [](const TempDir& d) { write_file(d / "out/B.TXT", "old"); }, true, "",
       full({})},
      {"an existing directory is entered", [](const TempDir& d) {
         fs::create_directories(d / "out/a");
         write_file(d / "out/a/keep", "k");
       }, false, "",
       full({{"out/a/keep", "k"}})},
      {"a link to a directory where a directory goes",
       [](const TempDir& d) { fs::create_directory_symlink("../elsewhere", d / "out/a"); }, true,
       "错误：无法创建目录 out/a/\n", {{"out", "<dir>"}, {"out/a", "<link>"}, {"elsewhere", "<dir>"}}},
      {"a link to a file where a file goes",
       [](const TempDir& d) {
         write_file(d / "elsewhere/target", "keep");
         fs::create_symlink("../elsewhere/target", d / "out/B.TXT");
       },
       false, "错误：文件已存在 out/B.TXT（用 --force 覆盖）\n",
       {{"out", "<dir>"}, {"out/a", "<dir>"}, {"out/a/x.bin", x_bin}, {"out/B.TXT", "<link>"},
        {"elsewhere", "<dir>"}, {"elsewhere/target", "keep"}}},
      {"a link to a file replaced, not written through, when forced",
       [](const TempDir& d) {
         write_file(d / "elsewhere/target", "keep");
         fs::create_symlink("../elsewhere/target", d / "out/B.TXT");
       },
       true, "", full({{"elsewhere/target", "keep"}})},
      {"a dangling link replaced, its target not created, when forced",
       [](const TempDir& d) { fs::create_symlink("../elsewhere/new", d / "out/a.txt"); }, true, "", full({})},
      {"a file where a directory goes", [](const TempDir& d) { write_file(d / "out/a", "file"); }, true,
       "错误：无法创建目录 out/a/\n", {{"out", "<dir>"}, {"out/a", "file"}, {"elsewhere", "<dir>"}}},
      {"a directory where a file goes", [](const TempDir& d) { fs::create_directories(d / "out/B.TXT"); }, true,
       "错误：无法创建文件 out/B.TXT\n",
       {{"out", "<dir>"}, {"out/a", "<dir>"}, {"out/a/x.bin", x_bin}, {"out/B.TXT", "<dir>"}, {"elsewhere", "<dir>"}}},
  };
  for (const Row& row : rows) {
    TempDir dir;
    write_file(dir / "vdl.pak", worked_example());
    fs::create_directories(dir / "out");
    fs::create_directories(dir / "elsewhere");
    row.prepare(dir);
    std::vector<std::string> args{"extract", "vdl.pak", "out"};
    if (row.force) args.insert(args.begin() + 1, "--force");
    RunResult r = vdltool(args, dir);
    EXPECT_EQ(r.output, to_gbk(row.output)) << row.what;
    EXPECT_EQ(r.status, row.output.empty() ? 0 : 1) << row.what;
    std::map<std::string, std::string> after = snapshot(dir.path());
    after.erase("vdl.pak");
    EXPECT_EQ(after, row.expected) << row.what;
  }
}

// A write that fails half way (a file size limit, like a full disk) leaves
// neither the file nor a temporary one.
TEST(VdltoolExtract, AFailedWriteLeavesNoFile) {
  TempDir dir;
  std::string data(1000, 'd');
  write_file(dir / "vdl.pak", label() + dot(0) + record("small", 0x00, 0xa0, 3) + record("zbig", 0x00, 0xc0, 1000) +
                                  kTerminator + "abc" + std::string(29, '\0') + data + std::string(24, '\0'));
  RunResult r = vdltool({"extract", "vdl.pak", "out"}, dir, 500);
  EXPECT_EQ(r.output, to_gbk("错误：无法写入文件 out/zbig\n"));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(snapshot(dir / "out"), (std::map<std::string, std::string>{{"small", "abc"}}));
}

}  // namespace kivro::vdltool::test
