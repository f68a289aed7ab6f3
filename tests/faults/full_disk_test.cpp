// natcomp on a disk that fills up after the translation was written but
// before the post-pass could write the optimised text (a write limit per
// file can't reach this: the optimised text is never longer than the
// translation). The run fails with one message and status 1, no temporary
// file stays, and the output file holds the complete translation without the
// peephole improvements.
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
  std::string translation;      // the unoptimised translation
};

// Leaves room for the translation and one page; replacing the earlier
// output frees another, which the optimised text outgrows.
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
  run.translation = translation.text;
  EXPECT_GT(optimise_text(translation.text).size(), 2 * kPage);
  test::write_file(disk / "prog.bin", program);
  test::write_file(disk / "prog.s", std::string("earlier output\n"));
  disk.fill_leaving(pages(translation.text.size()) + kPage);
  run.result = test::run_program(NATCOMP_PATH, {"prog.bin"}, disk.path());
  run.names = names_in(disk.path());
  run.left = test::read_file(disk / "prog.s");
  return run;
}

TEST(FullDisk, NatcompPostPassWriteFailureIsReported) {
  FullDiskRun run = run_natcomp_on_full_disk();
  if (!run.mounted) GTEST_SKIP() << "cannot mount a tmpfs here";
  EXPECT_EQ(run.result.status, 1);
  EXPECT_EQ(run.result.output,
            std::string(msg::kBanner.gbk) + msg::kBannerTool.gbk + formatted(msg::kCannotWrite, "prog.s"));
  EXPECT_EQ(run.names, (std::set<std::string>{"filler", "prog.bin", "prog.s"}));
}

TEST(FullDisk, NatcompPostPassWriteFailureLeavesTheTranslation) {
  FullDiskRun run = run_natcomp_on_full_disk();
  if (!run.mounted) GTEST_SKIP() << "cannot mount a tmpfs here";
  EXPECT_EQ(run.result.status, 1);
  EXPECT_TRUE(run.left == run.translation) << "prog.s begins: " << run.left.substr(0, 60);
}

}  // namespace
}  // namespace kivro::faults
