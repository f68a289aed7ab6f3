// The post-pass on files: the file is replaced only when the whole optimised
// text was written; failures leave the translated file as it was.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>

#include "driver/messages.h"
#include "postpass/postpass.h"
#include "program_generator.h"
#include "support/test_support.h"

namespace kivro {
namespace {

namespace fs = std::filesystem;

const std::string kTranslated = "main:\nC10:\n\tmov\tr8,#0x1\n\tmovs\tr8,r8\n\tbeq\tC5a\nC5a:\n";
const std::string kOptimised = "main:\n\tmovs\tr8,#0x1\n\tbeq\tC5a\nC5a:\n";

std::string formatted(const msg::Message& message, const std::string& name) {
  char buffer[512];
  snprintf(buffer, sizeof buffer, message.gbk, name.c_str());
  return buffer;
}

// Files of `dir` other than `keep`: no temporary file may stay behind.
std::vector<std::string> other_files(const fs::path& dir, const std::string& keep) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir))
    if (entry.path().filename() != keep) names.push_back(entry.path().filename());
  return names;
}

struct PostpassRun {
  PostpassStatus status;
  std::string output;
};

PostpassRun run(const std::string& read_name, const std::string& write_name) {
  ::testing::internal::CaptureStdout();
  PostpassStatus status = run_postpass(read_name, write_name);
  fflush(stdout);
  return {status, ::testing::internal::GetCapturedStdout()};
}

TEST(PostPassFile, ReplacesTheFileWithTheOptimisedText) {
  test::TempDir dir;
  test::write_file(dir / "prog.s", kTranslated);
  PostpassRun r = run(dir / "prog.s", dir / "prog.s");
  EXPECT_EQ(r.status, PostpassStatus::optimised);
  EXPECT_EQ(r.output, "");
  EXPECT_EQ(test::read_file(dir / "prog.s"), kOptimised);
  EXPECT_TRUE(other_files(dir.path(), "prog.s").empty());
}

// Open and allocation failures keep the exit status of a complete run; the
// file on disk is the translation.
TEST(PostPassFile, OpenFailuresLeaveTheTranslation) {
  test::TempDir dir;
  std::string missing = dir / "missing.s";
  PostpassRun r = run(missing, missing);
  EXPECT_EQ(r.status, PostpassStatus::left_unoptimised);
  EXPECT_EQ(r.output, formatted(msg::kCannotOpenInput, missing));

  test::write_file(dir / "prog.s", kTranslated);
  std::string unwritable = dir / "no-such-dir/prog.s";
  r = run(dir / "prog.s", unwritable);
  EXPECT_EQ(r.status, PostpassStatus::left_unoptimised);
  EXPECT_EQ(r.output, formatted(msg::kCannotOpenOutput, unwritable));
  EXPECT_EQ(test::read_file(dir / "prog.s"), kTranslated);
}

TEST(PostPassFile, ReadErrorIsReported) {
  test::TempDir dir;
  fs::create_directory(dir / "prog.s");
  PostpassRun r = run(dir / "prog.s", dir / "prog.s");
  EXPECT_EQ(r.status, PostpassStatus::io_error);
  EXPECT_EQ(r.output, formatted(msg::kCannotRead, dir / "prog.s"));
}

// A write that fails part-way (a full disk, here a file size limit) is
// reported, and the translated file stays whole.
TEST(PostPassFile, WriteErrorLeavesTheTranslation) {
  test::TempDir dir;
  std::string translated = test::translate_in_memory(test::generate_program({.seed = 3, .target_size = 4000})).text;
  ASSERT_GT(optimise_text(translated).size(), 4096u);
  test::write_file(dir / "prog.s", translated);
  std::string name = dir / "prog.s", log = dir / "stdout.txt";
  pid_t child = fork();
  if (child == 0) {
    if (!freopen(log.c_str(), "w", stdout)) _exit(9);
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{4096, 4096};
    setrlimit(RLIMIT_FSIZE, &limit);
    PostpassStatus status = run_postpass(name, name);
    fflush(stdout);
    _exit(status == PostpassStatus::io_error ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the post-pass did not report the write error";
  EXPECT_EQ(test::read_file(log), formatted(msg::kCannotWrite, name));
  EXPECT_EQ(test::read_file(name), translated);
  fs::remove(log);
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
