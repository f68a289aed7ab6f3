// natcomp on a disk that has no room for its output: it writes the text once,
// after the post-pass, so the write fails part-way. The run fails with one
// message and status 1, no temporary file stays, and an earlier output file
// of that name is left as it was.
#include <gtest/gtest.h>

#include "bytecode/program_builder.h"
#include "fault_fixture.h"
#include "postpass/postpass.h"
#include "text/messages.h"

namespace kivro::faults {
namespace {

constexpr size_t kPage = 4096;

size_t pages(size_t bytes) { return (bytes + kPage - 1) / kPage * kPage; }

struct FullDiskRun {
  bool mounted = false;
  test::RunResult result;
  std::set<std::string> names;  // in the working directory afterwards
  std::string left;             // prog.s afterwards
};

const std::string kEarlierOutput = "earlier output\n";

// Leaves room for half of the optimised text.
FullDiskRun run_natcomp_on_full_disk() {
  FullDiskRun run;
  SmallDisk disk;
  if (!(run.mounted = disk.mounted())) return run;
  ProgramBuilder b;
  b.end();
  for (int i = 0; i < 1500; ++i) b.service(1).op(OP_CLEAR_STACK);
  std::vector<uint8_t> program = b.end().build();
  test::Translation translation = test::translate_in_memory(program);
  EXPECT_TRUE(translation.ok);
  size_t optimised = optimise_text(translation.text).size();
  EXPECT_GT(optimised, 4 * kPage);
  test::write_file(disk / "prog.bin", program);
  test::write_file(disk / "prog.s", kEarlierOutput);
  disk.fill_leaving(pages(optimised / 2));
  run.result = test::run_program(NATCOMP_PATH, {"prog.bin"}, disk.path());
  run.names = names_in(disk.path());
  run.left = test::read_file(disk / "prog.s");
  return run;
}

TEST(FullDisk, NatcompWriteFailureIsReported) {
  FullDiskRun run = run_natcomp_on_full_disk();
  if (!run.mounted) GTEST_SKIP() << "cannot mount a tmpfs here";
  EXPECT_EQ(run.result.status, 1);
  EXPECT_EQ(run.result.output,
            std::string(msg::kBanner.gbk) + msg::kBannerTool.gbk + formatted(msg::kCannotWrite, "prog.s"));
  EXPECT_EQ(run.names, (std::set<std::string>{"filler", "prog.bin", "prog.s"}));
}

TEST(FullDisk, NatcompWriteFailureLeavesTheEarlierOutput) {
  FullDiskRun run = run_natcomp_on_full_disk();
  if (!run.mounted) GTEST_SKIP() << "cannot mount a tmpfs here";
  EXPECT_EQ(run.result.status, 1);
  EXPECT_EQ(run.left, kEarlierOutput);
}

}  // namespace
}  // namespace kivro::faults
