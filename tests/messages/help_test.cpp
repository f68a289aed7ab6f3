// --help and --version as the only argument: a text on standard output,
// status 0 and no file written, in directories where an ordinary run would
// write one. With other arguments they keep their ordinary meaning.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <set>

#include "bytecode/program_builder.h"
#include "gbalink/messages.h"
#include "kvdis/messages.h"
#include "support/test_support.h"
#include "text/messages.h"
#include "vandrel/messages.h"
#include "vdltool/messages.h"

namespace kivro::test {
namespace {

namespace fs = std::filesystem;

// Every path below `dir`, relative to it.
std::set<std::string> tree_of(const fs::path& dir) {
  std::set<std::string> paths;
  for (auto& e : fs::recursive_directory_iterator(dir)) paths.insert(fs::relative(e.path(), dir).string());
  return paths;
}

std::string with_version(const messages::Message& m) {
  char buffer[256];
  std::snprintf(buffer, sizeof buffer, m.gbk, messages::kVersion);
  return buffer;
}

// A program that translates to the prologue and epilogue alone.
std::vector<uint8_t> empty_program() { return ProgramBuilder().end().end().build(); }

const std::string kBanners = std::string(msg::kBanner.gbk) + msg::kBannerTool.gbk;

struct Tool {
  const char* name;
  std::string program;
  // Inputs from which an ordinary run writes a file.
  std::function<void(const TempDir&)> setup;
  std::string help;
  std::string version;
};

}  // namespace

TEST(HelpAndVersion, PrintTheTextExitZeroAndWriteNothing) {
  Tool tools[] = {
      {"natcomp", NATCOMP_PATH,
       [](const TempDir& dir) {
         // Programs named like the switches: they are not translated.
         write_file(dir / "--help", empty_program());
         write_file(dir / "--version", empty_program());
       },
       kBanners + msg::kUsage.gbk, kBanners},
      {"vandrel", VANDREL_PATH,
       [](const TempDir& dir) {
         fs::create_directory(dir / "Rom");
         write_file(dir / "Rom" / "a.txt", "a");
       },
       vandrel::msg::kUsage.gbk, with_version(vandrel::msg::kVersion)},
      {"gbalink", GBALINK_PATH,
       [](const TempDir& dir) {
         write_file(dir / "Kivro.bin", "runtime");
         write_file(dir / "vdl.pak", "image");
       },
       gbalink::msg::kUsage.gbk, with_version(gbalink::msg::kVersion)},
      {"vdltool", VDLTOOL_PATH, [](const TempDir&) {}, vdltool::msg::kUsage.gbk,
       with_version(vdltool::msg::kVersion)},
      {"kvasm", KVASM_PATH, [](const TempDir&) {}, "", std::string("kvasm ") + messages::kVersion + "\n"},
      {"kvdis", KVDIS_PATH, [](const TempDir&) {}, kvdis::msg::kUsage.gbk, with_version(kvdis::msg::kVersion)},
  };
  for (const Tool& tool : tools) {
    for (const char* option : {"--help", "--version"}) {
      TempDir dir;
      tool.setup(dir);
      std::set<std::string> before = tree_of(dir.path());
      RunResult result = run_program(tool.program, {option}, dir.path());
      std::string expected = std::string(option) == "--help" ? tool.help : tool.version;
      EXPECT_EQ(result.status, 0) << tool.name << " " << option;
      EXPECT_FALSE(result.output.empty()) << tool.name << " " << option;
      if (!expected.empty()) {
        EXPECT_EQ(result.output, expected) << tool.name << " " << option;
      }
      EXPECT_EQ(tree_of(dir.path()), before) << tool.name << " " << option;
    }
  }
  // kvasm's help is plain English outside any catalogue.
  EXPECT_EQ(run_program(KVASM_PATH, {"--help"}).output.rfind("usage: kvasm", 0), 0u);
}

TEST(HelpAndVersion, WithOtherArgumentsTheyKeepTheirOrdinaryMeaning) {
  // natcomp's first argument is the input, whatever it looks like.
  TempDir dir;
  write_file(dir / "--help", empty_program());
  RunResult translated = run_program(NATCOMP_PATH, {"--help", "-o", "x.s"}, dir.path());
  EXPECT_EQ(translated.status, 0);
  EXPECT_EQ(translated.output, kBanners + msg::kSuccess.gbk);
  EXPECT_TRUE(fs::exists(dir / "x.s"));
  fs::remove(dir / "--help");
  RunResult missing = run_program(NATCOMP_PATH, {"--help", "extra"}, dir.path());
  EXPECT_EQ(missing.status, 1);
  char message[256];
  std::snprintf(message, sizeof message, msg::kCannotOpenInput.gbk, "--help");
  EXPECT_EQ(missing.output, kBanners + message);

  // vandrel and gbalink ignore their arguments.
  fs::create_directory(dir / "Rom");
  RunResult packed = run_program(VANDREL_PATH, {"--help", "extra"}, dir.path());
  EXPECT_EQ(packed.status, 0);
  EXPECT_EQ(packed.output, "");
  write_file(dir / "Kivro.bin", "runtime");
  RunResult linked = run_program(GBALINK_PATH, {"--version", "extra"}, dir.path());
  EXPECT_EQ(linked.status, 0);
  EXPECT_EQ(linked.output, "");
  EXPECT_EQ(read_file(dir / "Kivro.gba").substr(4096), read_file(dir / "vdl.pak"));
}

}  // namespace kivro::test
