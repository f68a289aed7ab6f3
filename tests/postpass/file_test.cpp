// The post-pass step on files: the file is replaced only when the whole
// optimised text was written; failures leave the translated file as it was.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>

#include "codegen/dispatch.h"
#include "codegen/translator.h"
#include "driver/run.h"
#include "postpass/postpass.h"
#include "program_generator.h"
#include "support/test_support.h"

namespace kivro {
namespace {

namespace fs = std::filesystem;

const std::string kTranslated = "main:\nC10:\n\tmov\tr8,#0x1\n\tmovs\tr8,r8\n\tbeq\tC5a\nC5a:\n";
const std::string kOptimised = "main:\n\tmovs\tr8,#0x1\n\tbeq\tC5a\nC5a:\n";

// Files of `dir` other than `keep`: no temporary file may stay behind.
std::vector<std::string> other_files(const fs::path& dir, const std::string& keep) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir))
    if (entry.path().filename() != keep) names.push_back(entry.path().filename());
  return names;
}

TEST(PostPassFile, ReplacesTheFileWithTheOptimisedText) {
  test::TempDir dir;
  test::write_file(dir / "prog.s", kTranslated);
  std::string text = kTranslated;
  Failure failure = optimise_and_write(text, dir / "prog.s");
  EXPECT_FALSE(failure);
  EXPECT_EQ(test::read_file(dir / "prog.s"), kOptimised);
  EXPECT_TRUE(other_files(dir.path(), "prog.s").empty());
}

// When the post-pass can't run, natcomp writes the translation it noted the
// op labels of with every op label in place: the text of a translation that
// writes them, byte for byte.
TEST(PostPassFile, UnoptimisedTranslationGetsEveryOpLabel) {
  test::TempDir dir;
  for (uint32_t seed = 1; seed <= 10; ++seed) {
    std::vector<uint8_t> program =
        test::generate_program({.seed = seed, .target_size = 400 + seed * 300, .all_ops = true});
    test::Translation expected = test::translate_in_memory(program);
    ASSERT_TRUE(expected.ok) << seed;
    program.resize(program.size() + kImageMargin, 0);
    Translator noting(program.data(), program.size(), true);
    ASSERT_FALSE(translate_program(noting)) << seed;
    ASSERT_TRUE(noting.notes_op_labels);
    PendingOutput output;
    ASSERT_TRUE(output.create(dir / "prog.s", platform::WriteMode::binary));
    EXPECT_EQ(write_with_op_labels(output, noting.text, noting.op_label_sites), nullptr);
    EXPECT_TRUE(test::read_file(dir / "prog.s") == expected.text) << seed;
  }
}

// An output that can't be created is a notice: the run still completes and
// the file on disk is the translation.
TEST(PostPassFile, CreateFailureLeavesTheTranslation) {
  test::TempDir dir;
  test::write_file(dir / "prog.s", kTranslated);
  std::string unwritable = dir / "no-such-dir/prog.s";
  std::string text = kTranslated;
  Failure failure = optimise_and_write(text, unwritable);
  EXPECT_EQ(failure.message, &msg::kCannotOpenOutput);
  EXPECT_EQ(failure.name, unwritable);
  EXPECT_FALSE(failure.fatal);
  EXPECT_EQ(test::read_file(dir / "prog.s"), kTranslated);
}

// A write that fails part-way (a full disk, here a file size limit) fails
// the run, and the translated file stays whole.
TEST(PostPassFile, WriteErrorLeavesTheTranslation) {
  test::TempDir dir;
  std::string translated = test::translate_in_memory(test::generate_program({.seed = 3, .target_size = 4000})).text;
  ASSERT_GT(optimise_text(translated).size(), 4096u);
  test::write_file(dir / "prog.s", translated);
  std::string name = dir / "prog.s";
  pid_t child = fork();
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{4096, 4096};
    setrlimit(RLIMIT_FSIZE, &limit);
    std::string text = translated;
    Failure failure = optimise_and_write(text, name);
    _exit(failure.message == &msg::kCannotWrite && failure.fatal && failure.name == name ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the post-pass step did not report the write error";
  EXPECT_EQ(test::read_file(name), translated);
  EXPECT_TRUE(other_files(dir.path(), "prog.s").empty());
}

// The whole program: the file natcomp leaves is the translation after the
// post-pass, and the run ends with the success line and status 0.
TEST(PostPassFile, NatcompWritesTheOptimisedText) {
  test::TempDir dir;
  std::vector<uint8_t> program = test::generate_program({.seed = 11, .target_size = 3000});
  test::write_file(dir / "prog.bin", program);
  test::RunResult result = test::run_program(NATCOMP_PATH, {"prog.bin"}, dir.path());
  EXPECT_EQ(result.status, 0);
  EXPECT_TRUE(result.output.ends_with(msg::kSuccess.gbk)) << result.output;
  test::Translation translation = test::translate_in_memory(program);
  ASSERT_TRUE(translation.ok);
  EXPECT_EQ(test::read_translation(dir / "prog.s"), optimise_text(translation.text));
}

}  // namespace
}  // namespace kivro
