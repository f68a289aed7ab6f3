// vandrel when the tree changes between listing a directory and opening its
// entries, run in-process with the hook that the packer calls in between.
// A vanished or changed entry fails the run with one message, status 1, the
// earlier image kept and no file left behind; a file that only changed its
// contents is packed as it is when opened.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

#include "fault_fixture.h"
#include "vandrel/messages.h"
#include "vandrel/pack.h"

namespace kivro::faults {
namespace {

namespace msg = vandrel::msg;

// Rom/d/x.bin, Rom/b.txt, Rom/c.txt; an earlier vdl.pak beside Rom.
void make_tree(const Workdir& dir) {
  dir.file("Rom/d/x.bin", std::string(40, 'x'));
  dir.file("Rom/b.txt", "hello");
  dir.file("Rom/c.txt", "see");
  dir.file("vdl.pak", "earlier image");
}

struct PackResult {
  int status;
  std::string output;
};

// Runs vandrel on dir/Rom; `change` runs once, right after `listed` (a
// directory below Rom, "" for Rom itself) has been listed.
PackResult pack(const Workdir& dir, const std::string& listed, const std::function<void()>& change,
         const std::string& output = "vdl.pak") {
  std::string root = dir / "Rom";
  vandrel::after_listing = [&](const std::string& path) {
    if (path == root + "/" + listed) change();
  };
  ::testing::internal::CaptureStdout();
  int status = vandrel::build_image(root, dir / output);
  fflush(stdout);
  vandrel::after_listing = nullptr;
  return {status, ::testing::internal::GetCapturedStdout()};
}

struct ChangeCase {
  const char* title;
  std::string listed;
  std::function<void(const Workdir&)> change;
  const msg::Message& message;
  std::string subject;  // below Rom/
};

const ChangeCase kChanges[] = {
    {"file removed", "", [](const Workdir& d) { fs::remove(d / "Rom/b.txt"); }, msg::kCannotOpenInput, "b.txt"},
    {"file removed deeper down", "d/", [](const Workdir& d) { fs::remove(d / "Rom/d/x.bin"); },
     msg::kCannotOpenInput, "d/x.bin"},
    {"directory removed", "", [](const Workdir& d) { fs::remove_all(d / "Rom/d"); }, msg::kCannotListDirectory,
     "d/"},
    {"file replaced by a directory", "",
     [](const Workdir& d) {
       fs::remove(d / "Rom/c.txt");
       fs::create_directory(d / "Rom/c.txt");
     },
     msg::kCannotOpenInput, "c.txt"},
    {"directory replaced by a file", "",
     [](const Workdir& d) {
       fs::remove_all(d / "Rom/d");
       d.file("Rom/d", "now a file");
     },
     msg::kCannotListDirectory, "d/"},
    {"file replaced by a FIFO", "",
     [](const Workdir& d) {
       fs::remove(d / "Rom/b.txt");
       ASSERT_EQ(mkfifo((d / "Rom/b.txt").c_str(), 0644), 0);
     },
     msg::kCannotOpenInput, "b.txt"},
    {"file replaced by a dangling link", "",
     [](const Workdir& d) {
       fs::remove(d / "Rom/b.txt");
       fs::create_symlink("nowhere", d / "Rom/b.txt");
     },
     msg::kCannotOpenInput, "b.txt"},
    {"directory replaced by a link to Rom", "",
     [](const Workdir& d) {
       fs::remove_all(d / "Rom/d");
       fs::create_symlink(".", d / "Rom/d");
     },
     msg::kDirectoryCycle, "d/"},
};

TEST(EntryChangedAfterListing, FailsAndKeepsTheEarlierImage) {
  for (const ChangeCase& c : kChanges) {
    SCOPED_TRACE(c.title);
    Workdir dir;
    make_tree(dir);
    PackResult run = pack(dir, c.listed, [&] { c.change(dir); });
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.output, formatted(c.message, (dir / "Rom").string() + "/" + c.subject));
    EXPECT_EQ(test::read_file(dir / "vdl.pak"), "earlier image");
    EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"Rom", "vdl.pak"}));
  }
}

// A file whose contents change after listing is packed as it is when opened:
// the image equals that of the changed tree packed afresh.
TEST(EntryChangedAfterListing, ChangedContentsArePackedAsOpened) {
  struct Case {
    const char* title;
    std::string listed;
    std::function<void(const Workdir&)> change;
  } cases[] = {
      {"file grows", "", [](const Workdir& d) { d.file("Rom/b.txt", std::string(100, 'B')); }},
      {"file shrinks to nothing", "d/", [](const Workdir& d) { d.file("Rom/d/x.bin", ""); }},
      {"file replaced by another", "",
       [](const Workdir& d) {
         d.file("Rom/new", "replacement");
         fs::rename(d / "Rom/new", d / "Rom/c.txt");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    Workdir dir;
    make_tree(dir);
    PackResult run = pack(dir, c.listed, [&] { c.change(dir); });
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, "");
    PackResult again = pack(dir, "", [] {}, "fresh.pak");
    ASSERT_EQ(again.status, 0);
    EXPECT_EQ(test::read_file(dir / "vdl.pak"), test::read_file(dir / "fresh.pak"));
  }
}

}  // namespace
}  // namespace kivro::faults
