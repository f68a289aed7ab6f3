// The cartridge image from runtime images of several lengths, and every
// failure: non-zero exit, one message, an earlier Kivro.gba left as it was.
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "messages.h"
#include "support/test_support.h"

namespace kivro::gbalink {

namespace {

using test::read_file;
using test::write_file;

// The bytes repeat every 29 positions, which doesn't divide 4096, so a block copied twice or to
// the wrong offset changes the contents. With the seeds used here no byte is zero, which keeps the
// data distinct from the zero fill.
std::string pattern(size_t count, char seed) {
  std::string bytes(count, '\0');
  for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<char>(seed + i % 29);
  return bytes;
}

const std::string kDisk = pattern(96, 'a');

// A directory of its own for one run of gbalink. The program gets no arguments, so it finds its
// inputs and puts its output by their fixed names in the working directory. The helpers are const
// because the failure cases change the directory through a const reference.
class Workdir {
 public:
  std::filesystem::path operator/(const std::string& name) const { return dir_ / name; }
  void file(const std::string& name, const std::string& bytes) const { write_file(dir_ / name, bytes); }
  test::RunResult run(long file_size_limit = -1) const {
    return test::run_program(GBALINK_PATH, {}, dir_.path(), {.file_size_limit = file_size_limit});
  }
  // Names of the direct entries only; comparing the sets before and after a run shows a leftover
  // temporary file or a missing input.
  std::set<std::string> names() const {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir_.path())) names.insert(e.path().filename());
    return names;
  }

 private:
  test::TempDir dir_;
};

// The message as the tool prints it, with the first "%s" replaced by the subject; a message
// without one comes back unchanged. Searching the GBK bytes works because '%' is below the range
// of a GBK trail byte and can't be half of a character.
std::string with_subject(const msg::Message& message, const std::string& subject) {
  std::string text = message.gbk;
  size_t at = text.find("%s");
  return at == std::string::npos ? text : text.replace(at, 2, subject);
}

}  // namespace

TEST(GbalinkLayout, DiskImageStartsAtTheNextMultipleOf4096) {
  struct Case {
    size_t runtime;
    size_t disk_at;
  };
  // Both sides of a boundary: 4096 bytes need no fill, while 4097 need 4095 zeros to reach 8192.
  // An empty runtime puts the disk image at offset 0.
  for (Case c : {Case{0, 0}, Case{4096, 4096}, Case{4097, 8192}, Case{10000, 12288}}) {
    SCOPED_TRACE(c.runtime);
    Workdir dir;
    std::string runtime = pattern(c.runtime, 'A');
    dir.file("Kivro.bin", runtime);
    dir.file("vdl.pak", kDisk);
    auto result = dir.run();
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(read_file(dir / "Kivro.gba"), runtime + std::string(c.disk_at - c.runtime, '\0') + kDisk);
  }
}

TEST(GbalinkLayout, LargeInputsCopiedWhole) {
  Workdir dir;
  // Both inputs span several blocks of 256 KiB and end in a partial one. The runtime ends 5 bytes
  // past a multiple of 4096, hence the 4091 zeros expected below.
  std::string runtime = pattern(3 * 256 * 1024 + 5, 'R');
  std::string disk = pattern(2 * 256 * 1024 + 32, 'd');
  dir.file("Kivro.bin", runtime);
  dir.file("vdl.pak", disk);
  ASSERT_EQ(dir.run().status, 0);
  EXPECT_EQ(read_file(dir / "Kivro.gba"), runtime + std::string(4096 - 5, '\0') + disk);
}

namespace {

constexpr const char* kShortFile = "/sys/devices/system/cpu/online";  // claims 4096 bytes, has a few

struct FailureCase {
  const char* title;
  std::function<void(const Workdir&)> build;  // on top of valid inputs
  // A reference, so the message must outlive the case; the cases here name messages from msg.
  const msg::Message& message;
  std::string subject;
  long file_size_limit = -1;
};

// The size limits follow from the inputs of expect_failure: 10000 runtime bytes, zeros up to
// 12288, then 96 disk bytes. So 5000 stops the write in the runtime, 11000 in the fill, and 12300
// after 12 bytes of the disk image.
const FailureCase kCases[] = {
    {"no runtime image", [](const Workdir& d) { std::filesystem::remove(d / "Kivro.bin"); }, msg::kCannotOpenInput,
     "Kivro.bin"},
    {"no disk image", [](const Workdir& d) { std::filesystem::remove(d / "vdl.pak"); }, msg::kCannotOpenInput,
     "vdl.pak"},
    {"runtime image is a directory",
     [](const Workdir& d) {
       // The file has to go first, as a directory can't be created under a name that a file holds.
       std::filesystem::remove(d / "Kivro.bin");
       std::filesystem::create_directory(d / "Kivro.bin");
     },
     msg::kCannotOpenInput, "Kivro.bin"},
    {"disk full in the runtime image", [](const Workdir&) {}, msg::kCannotWrite, "Kivro.gba", 5000},
    {"disk full in the zero fill", [](const Workdir&) {}, msg::kCannotWrite, "Kivro.gba", 11000},
    {"disk full in the disk image", [](const Workdir&) {}, msg::kCannotWrite, "Kivro.gba", 12300},
};

// Runs the case with and without an earlier cartridge, because a failure must neither damage an
// old Kivro.gba nor leave a partial new one.
void expect_failure(const FailureCase& c) {
  for (bool earlier : {true, false}) {
    SCOPED_TRACE(std::string(c.title) + (earlier ? ", earlier Kivro.gba" : ", no Kivro.gba"));
    Workdir dir;
    dir.file("Kivro.bin", pattern(10000, 'A'));
    dir.file("vdl.pak", kDisk);
    if (earlier) dir.file("Kivro.gba", "earlier cartridge");
    c.build(dir);
    // Taken after build, so that an input the case removed or replaced counts as the starting
    // state.
    auto before = dir.names();
    auto result = dir.run(c.file_size_limit);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.output, with_subject(c.message, c.subject));
    EXPECT_EQ(dir.names(), before);
    if (earlier) {
      EXPECT_EQ(read_file(dir / "Kivro.gba"), "earlier cartridge");
    }
  }
}

}  // namespace

TEST(GbalinkFailure, EachCaseKeepsTheEarlierCartridge) {
  for (const FailureCase& c : kCases) expect_failure(c);
}

TEST(GbalinkFailure, DiskImageEndingBeforeItsLength) {
  if (!std::filesystem::exists(kShortFile)) GTEST_SKIP() << kShortFile << " not present";
  expect_failure({"disk image ends before its length",
                  [](const Workdir& d) {
                    std::filesystem::remove(d / "vdl.pak");
                    // A link rather than a copy: a copied file would have its true length and no
                    // longer end early.
                    std::filesystem::create_symlink(kShortFile, d / "vdl.pak");
                  },
                  msg::kCannotRead, "vdl.pak"});
}

TEST(GbalinkFailure, OutputThatCannotBeReplaced) {
  Workdir dir;
  dir.file("Kivro.bin", "runtime");
  dir.file("vdl.pak", kDisk);
  std::filesystem::create_directory(dir / "Kivro.gba");
  // The file inside shows whether the failed run emptied the directory.
  dir.file("Kivro.gba/inside", "kept");
  auto result = dir.run();
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.output, with_subject(msg::kCannotOpenOutput, "Kivro.gba"));
  EXPECT_EQ(read_file(dir / "Kivro.gba/inside"), "kept");
  EXPECT_EQ(dir.names(), (std::set<std::string>{"Kivro.bin", "Kivro.gba", "vdl.pak"}));
}

namespace {

constexpr size_t kMiB = 1024 * 1024;

// A file of `size` bytes that begins with `head` and is sparse after it, so
// that inputs of tens of MiB cost no disk.
void sparse_file(const std::filesystem::path& path, const std::string& head, size_t size) {
  // Extending the file fills it with zero bytes. A size shorter than the head cuts the head, so
  // size 0 gives an empty file.
  write_file(path, head.substr(0, size));
  std::filesystem::resize_file(path, size);
}

}  // namespace

// The GBA maps at most 32 MiB of cartridge: a larger image is refused before
// anything is written, one of exactly 32 MiB is written.
TEST(GbalinkLimit, CartridgeLargerThan32MiBFails) {
  struct Case {
    size_t runtime, disk;
  };
  // In turn: two inputs that fit alone but not together; a fill that makes the difference, as the
  // disk image starts at 8192 and ends one byte over 32 MiB although the two lengths alone add up
  // to less; and each input too large by itself, the other being empty.
  for (Case c : {Case{20'000'000, 16'000'000}, Case{4097, 32 * kMiB - 8192 + 1}, Case{32 * kMiB + 1, 0},
                 Case{0, 32 * kMiB + 1}}) {
    SCOPED_TRACE(std::to_string(c.runtime) + " + " + std::to_string(c.disk));
    Workdir dir;
    sparse_file(dir / "Kivro.bin", "runtime", c.runtime);
    sparse_file(dir / "vdl.pak", "disk", c.disk);
    dir.file("Kivro.gba", "earlier cartridge");
    auto result = dir.run();
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.output, msg::kCartridgeTooLarge.gbk);
    EXPECT_EQ(dir.names(), (std::set<std::string>{"Kivro.bin", "Kivro.gba", "vdl.pak"}));
    EXPECT_EQ(read_file(dir / "Kivro.gba"), "earlier cartridge");
  }
}

TEST(GbalinkLimit, CartridgeOfExactly32MiBAndEmptyInputsAreWritten) {
  Workdir dir;
  std::string runtime = pattern(4097, 'R'), disk_head = pattern(100, 'd');
  dir.file("Kivro.bin", runtime);
  // One byte less than the second case above: 8192 + (32 MiB - 8192) is exactly the limit.
  sparse_file(dir / "vdl.pak", disk_head, 32 * kMiB - 8192);
  ASSERT_EQ(dir.run().status, 0);
  std::string cartridge = read_file(dir / "Kivro.gba");
  ASSERT_EQ(cartridge.size(), 32 * kMiB);
  EXPECT_EQ(cartridge.substr(0, 8192 + disk_head.size()), runtime + std::string(8192 - 4097, '\0') + disk_head);

  // Zero is already a multiple of 4096, so two empty inputs need no fill and give an empty
  // cartridge, with success.
  Workdir empty;
  empty.file("Kivro.bin", "");
  empty.file("vdl.pak", "");
  auto result = empty.run();
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(read_file(empty / "Kivro.gba"), "");
}

TEST(GbalinkMessages, BytesAreTheGbkEncodingOfTheText) {
  for (const msg::Message* m : msg::kAll) {
    EXPECT_EQ(test::to_gbk(m->text), m->gbk) << m->text;
    // rfind with position 0 can match only at the start, so this checks the prefix without
    // searching the rest of the text.
    EXPECT_EQ(std::string(m->text).rfind("\n错误：", 0), 0u) << m->text;
  }
}

}  // namespace kivro::gbalink
