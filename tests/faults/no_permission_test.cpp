// Each tool run by an unprivileged user in a working directory it may read
// but not write, or unable to set its output's permissions: one message,
// status 1, the earlier output untouched and no file left behind.
#include <gtest/gtest.h>

#include <functional>

#include "bytecode/program_builder.h"
#include "fault_fixture.h"
#include "gbalink/messages.h"
#include "text/messages.h"
#include "vandrel/messages.h"

namespace kivro::faults {
namespace {

const std::string kNatcompBanners = std::string(msg::kBanner.gbk) + msg::kBannerTool.gbk;

struct ToolCase {
  const char* tool;
  std::string program;
  std::vector<std::string> args;
  std::function<void(const Workdir&)> inputs;
  std::string output;    // the file the tool would write
  std::string expected;  // what the tool prints
};

std::vector<ToolCase> cases() {
  return {
      {"natcomp", NATCOMP_PATH, {"prog.bin"},
       [](const Workdir& d) {
         std::vector<uint8_t> program = ProgramBuilder().end().service(1).end().build();
         d.file("prog.bin", std::string(program.begin(), program.end()));
       },
       "prog.s", kNatcompBanners + formatted(msg::kCannotOpenOutput, "prog.s")},
      {"vandrel", VANDREL_PATH, {}, [](const Workdir& d) { d.file("Rom/a/x.bin", "data"); }, "vdl.pak",
       formatted(vandrel::msg::kCannotOpenOutput, "vdl.pak")},
      {"gbalink", GBALINK_PATH, {},
       [](const Workdir& d) {
         d.file("Kivro.bin", "runtime");
         d.file("vdl.pak", std::string(96, 'd'));
       },
       "Kivro.gba", formatted(gbalink::msg::kCannotOpenOutput, "Kivro.gba")},
  };
}

TEST(NoWritePermission, EachToolFailsAndKeepsTheEarlierOutput) {
  for (const ToolCase& c : cases()) {
    for (bool earlier : {true, false}) {
      SCOPED_TRACE(std::string(c.tool) + (earlier ? ", earlier output" : ", no earlier output"));
      Workdir dir;
      c.inputs(dir);
      if (earlier) dir.file(c.output, "earlier output");
      fs::permissions(dir.path(), fs::perms(0555));
      auto before = names_in(dir.path());
      test::RunResult result = run_unprivileged(c.program, c.args, dir.path());
      EXPECT_EQ(result.status, 1);
      EXPECT_EQ(result.output, c.expected);
      EXPECT_EQ(names_in(dir.path()), before);
      if (earlier) {
        EXPECT_EQ(test::read_file(dir / c.output), "earlier output");
      }
    }
  }
}

// The same runs succeed as that user once the directory is writable, so the
// failures above come from the permission alone.
TEST(NoWritePermission, TheSameRunsSucceedInAWritableDirectory) {
  for (const ToolCase& c : cases()) {
    SCOPED_TRACE(c.tool);
    Workdir dir;
    c.inputs(dir);
    fs::permissions(dir.path(), fs::perms(0777));
    test::RunResult result = run_unprivileged(c.program, c.args, dir.path());
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_TRUE(fs::exists(dir / c.output));
  }
}

// A temporary output file whose permissions can't be set can't become the
// output: each tool fails as in a directory it can't write.
TEST(OutputPermissions, AFailingFchmodFailsLikeAnOutputThatCannotBeCreated) {
  for (const ToolCase& c : cases()) {
    SCOPED_TRACE(c.tool);
    Workdir dir;
    c.inputs(dir);
    dir.file(c.output, "earlier output");
    auto before = names_in(dir.path());
    std::vector<std::string> command{"fchmod", c.program};
    command.insert(command.end(), c.args.begin(), c.args.end());
    test::RunResult result = test::run_program(REFUSING_LAUNCHER_PATH, command, dir.path());
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.output, c.expected);
    EXPECT_EQ(names_in(dir.path()), before);
    EXPECT_EQ(test::read_file(dir / c.output), "earlier output");
  }
}

}  // namespace
}  // namespace kivro::faults
