// Every failure: non-zero exit, one message naming the path, the earlier
// vdl.pak left exactly as it was and no stray file.
#include <gtest/gtest.h>

#include <functional>

#include "messages.h"
#include "tree_fixture.h"

namespace kivro::vandrel::test {

namespace {

std::string with_subject(const msg::Message& message, const std::string& subject) {
  std::string text = message.gbk;
  size_t at = text.find("%s");
  return at == std::string::npos ? text : text.replace(at, 2, subject);
}

// A sysfs file claims 4096 bytes but yields only a few: a read that ends early.
constexpr const char* kShortFile = "/sys/devices/system/cpu/online";

struct FailureCase {
  const char* title;
  std::function<void(const Tree&)> build;
  const msg::Message& message;
  std::string subject;  // with "/", printed as a backslash under Wine
  long file_size_limit = -1;
  const char* not_under_wine = nullptr;  // why the case is left out under Wine
};

// Wine does not show a link that leads nowhere: on Windows there is no such entry.
constexpr const char* kHiddenByWine = "Wine lists no dangling link";

// Permissions don't stop root, who runs these tests, so unreadable inputs are
// made of things no one can open: dangling links, link cycles, FIFOs (never
// opened; opening one would wait for a writer) and a file that ends early.
const FailureCase kCases[] = {
    {"name of 16 bytes", [](const Tree& t) { t.file("Rom/abcdefghijklmnop"); }, msg::kNameTooLong,
     "Rom/abcdefghijklmnop"},
    {"long directory name deeper down", [](const Tree& t) { t.directory("Rom/d/Sixteen_Bytes_Dir"); },
     msg::kNameTooLong, "Rom/d/Sixteen_Bytes_Dir"},
    {"dangling link", [](const Tree& t) { t.link("Rom/sub/gone", "nowhere"); }, msg::kCannotOpenInput,
     "Rom/sub/gone", -1, kHiddenByWine},
    {"link to itself", [](const Tree& t) { t.link("Rom/loop", "loop"); }, msg::kCannotOpenInput, "Rom/loop", -1,
     kHiddenByWine},
    {"fifo", [](const Tree& t) { t.fifo("Rom/pipe"); }, msg::kCannotOpenInput, "Rom/pipe"},
    {"link to the parent directory", [](const Tree& t) { t.link("Rom/a/up", ".."); }, msg::kDirectoryCycle,
     "Rom/a/up/"},
    {"link to its own directory", [](const Tree& t) { t.link("Rom/self", "."); }, msg::kDirectoryCycle, "Rom/self/"},
    {"two links leading to each other",
     [](const Tree& t) {
       t.link("Rom/a/tob", "../b");
       t.link("Rom/b/toa", "../a");
     },
     msg::kDirectoryCycle, "Rom/a/tob/toa/"},
    {"Rom is a file", [](const Tree& t) { t.file("Rom", "not a directory"); }, msg::kCannotListDirectory, "Rom/"},
    {"Rom is a dangling link", [](const Tree& t) { t.link("Rom", "elsewhere"); }, msg::kCannotListDirectory,
     "Rom/", -1, kHiddenByWine},
    {"image over 16 MiB",
     [](const Tree& t) {
       t.file("Rom/big");
       std::filesystem::resize_file(t / "Rom/big", (16u << 20) - 127);
     },
     msg::kImageTooLarge, ""},
    {"disk full while writing",
     [](const Tree& t) {
       t.file("Rom/a/x.bin", pattern(40));
       t.file("Rom/B.TXT", "hello");
     },
     msg::kCannotWrite, "vdl.pak", 200},
};

}  // namespace

void expect_failure(const FailureCase& c) {
  SCOPED_TRACE(c.title);
  if (c.not_under_wine && kivro::test::tools_under_wine()) return;
  Tree tree;
  tree.file("vdl.pak", "earlier image");
  c.build(tree);
  auto before = tree.top_level();
  auto result = tree.run(c.file_size_limit);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.output, with_subject(c.message, kivro::test::tool_path(c.subject)));
  EXPECT_EQ(tree.image(), "earlier image");
  EXPECT_EQ(tree.top_level(), before);
}

TEST(VandrelFailure, EachCaseKeepsTheEarlierImage) {
  for (const FailureCase& c : kCases) expect_failure(c);
}

TEST(VandrelFailure, FileEndingBeforeItsLength) {
  if (!std::filesystem::exists(kShortFile)) GTEST_SKIP() << kShortFile << " not present";
  expect_failure({"file ends before its length", [](const Tree& t) { t.link("Rom/short", kShortFile); },
                  msg::kCannotRead, "Rom/short"});
}

TEST(VandrelFailure, FailsWithoutAnEarlierImageAndLeavesNone) {
  Tree tree;
  tree.file("Rom/abcdefghijklmnop");
  auto result = tree.run();
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(tree.top_level(), std::set<std::string>{"Rom"});
}

TEST(VandrelFailure, OutputThatCannotBeReplaced) {
  Tree tree;
  tree.file("vdl.pak/inside", "kept");
  auto result = tree.run();
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.output, with_subject(msg::kCannotOpenOutput, "vdl.pak"));
  EXPECT_EQ(kivro::test::read_file(tree / "vdl.pak/inside"), "kept");
  EXPECT_EQ(tree.top_level(), std::set<std::string>{"vdl.pak"});
}

TEST(VandrelMessages, BytesAreTheGbkEncodingOfTheText) {
  for (const msg::Message* m : msg::kAll) {
    EXPECT_EQ(kivro::test::to_gbk(m->text), m->gbk) << m->text;
    EXPECT_EQ(std::string(m->text).rfind("\n错误：", 0), 0u) << m->text;
  }
  // The help and version texts: a whole run's output, on lines of their own.
  for (const msg::Message* m : msg::kInformation) {
    EXPECT_EQ(kivro::test::to_gbk(m->text), m->gbk) << m->text;
    std::string text = m->text;
    EXPECT_TRUE(text.starts_with("\n") && text.ends_with("\n")) << text;
  }
}

}  // namespace kivro::vandrel::test
