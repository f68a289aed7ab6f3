// cmake/KivroCartridge.cmake, as the example runtime's own build uses it: the
// cartridge it builds is the one make-cartridge.sh builds, and a changed file
// rebuilds only the steps that depend on it.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>

#include "cartridge.h"

namespace kivro::test {
namespace {

namespace fs = std::filesystem;

// Build outputs of the module in its output directory, by the step that writes them.
const char* const kOutputs[] = {"program.kbc", "program.s",       "objects/program.o", "objects/crt0.S.o",
                                "objects/runtime.c.o", "objects/Kivro.elf", "Kivro.bin", "vdl.pak", "Kivro.gba"};

using Times = std::map<std::string, fs::file_time_type>;

Times times_of(const fs::path& dir) {
  Times times;
  for (const char* name : kOutputs) times[name] = fs::last_write_time(dir / name);
  return times;
}

// The outputs whose time changed between two builds.
std::vector<std::string> rebuilt(const Times& before, const Times& after) {
  std::vector<std::string> names;
  for (const char* name : kOutputs)
    if (before.at(name) != after.at(name)) names.push_back(name);
  return names;
}

void touch(const fs::path& file) { fs::last_write_time(file, fs::file_time_type::clock::now()); }

class CartridgeModule : public GbaPipeline {
 protected:
  // cmake with `args`; its output becomes the failure message.
  ::testing::AssertionResult cmake(const std::vector<std::string>& args) {
    RunResult r = run_program(CMAKE_COMMAND_PATH, args, dir_.path());
    if (r.status == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "cmake " << args[0] << " failed:\n" << r.output;
  }
  TempDir dir_;
};

TEST_F(CartridgeModule, BuildsWhatTheScriptBuildsAndRebuildsOnlyWhatAChangeReaches) {
  // The demo's program and tree, copied so that the test can change them.
  fs::copy(std::string(GBA_RUNTIME_DIR) + "/demo", dir_ / "demo", fs::copy_options::recursive);
  const fs::path build = dir_ / "build", out = build / "demo";
  std::vector<std::string> configure = {"-S", GBA_RUNTIME_DIR, "-B", build.string(), "-G", CMAKE_GENERATOR_NAME,
                                        "-DKIVRO_NATCOMP=" NATCOMP_PATH, "-DKIVRO_KVASM=" KVASM_PATH,
                                        "-DKIVRO_VANDREL=" VANDREL_PATH, "-DKIVRO_GBALINK=" GBALINK_PATH,
                                        "-DKIVRO_DEMO_PROGRAM=" + (dir_ / "demo/hello.kvs").string(),
                                        "-DKIVRO_DEMO_ROM_DIR=" + (dir_ / "demo/Rom").string()};
  if (!std::string(CMAKE_MAKE_PROGRAM_PATH).empty())
    configure.push_back("-DCMAKE_MAKE_PROGRAM=" CMAKE_MAKE_PROGRAM_PATH);
  ASSERT_TRUE(cmake(configure));
  ASSERT_TRUE(cmake({"--build", build.string()}));

  Outcome script = make_cartridge({(dir_ / "demo/hello.kvs").string(), (dir_ / "demo/Rom").string(),
                                   (dir_ / "script").string()});
  ASSERT_EQ(script.status, 0) << script.output;
  EXPECT_TRUE(read_file(out / "Kivro.gba") == read_file(dir_ / "script/Kivro.gba"))
      << "the module and make-cartridge.sh build different cartridges";
  RunResult run = run_program(GBA_HARNESS_PATH, {(out / "Kivro.gba").string()});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output.rfind("Kivro on the GBA\n", 0), 0u) << run.output;

  // Nothing changed: nothing is rebuilt.
  Times first = times_of(out);
  ASSERT_TRUE(cmake({"--build", build.string()}));
  EXPECT_EQ(rebuilt(first, times_of(out)), std::vector<std::string>{});

  // A file of the tree: vandrel and gbalink only.
  touch(dir_ / "demo/Rom/text/greeting.txt");
  ASSERT_TRUE(cmake({"--build", build.string()}));
  Times second = times_of(out);
  EXPECT_EQ(rebuilt(first, second), (std::vector<std::string>{"vdl.pak", "Kivro.gba"}));

  // A file added to the tree is packed too.
  write_file(dir_ / "demo/Rom/added.txt", std::string("new"));
  ASSERT_TRUE(cmake({"--build", build.string()}));
  Times third = times_of(out);
  EXPECT_EQ(rebuilt(second, third), (std::vector<std::string>{"vdl.pak", "Kivro.gba"}));
  EXPECT_NE(read_file(out / "vdl.pak").find("added.txt"), std::string::npos);

  // The program: its steps up to Kivro.bin and gbalink, not the runtime's objects nor vandrel.
  touch(dir_ / "demo/hello.kvs");
  ASSERT_TRUE(cmake({"--build", build.string()}));
  EXPECT_EQ(rebuilt(third, times_of(out)),
            (std::vector<std::string>{"program.kbc", "program.s", "objects/program.o", "objects/Kivro.elf",
                                      "Kivro.bin", "Kivro.gba"}));
}

// DEBUG_LINES: natcomp -g, so the program's disassembly stands beside its
// translation and the linked program has lines for it; the cartridge is the
// same, byte for byte.
TEST_F(CartridgeModule, DebugLinesGiveLinesAndTheSameCartridge) {
  const std::string runtime = GBA_RUNTIME_DIR;
  std::string project = "cmake_minimum_required(VERSION 3.20)\nproject(debug_lines NONE)\ninclude(\"" +
                        std::string(KIVRO_SOURCE_DIR) + "/cmake/KivroCartridge.cmake\")\n";
  for (const char* variant : {"plain", "lines"})
    project += "kivro_add_cartridge(" + std::string(variant) + " ALL " +
               (std::string(variant) == "lines" ? "DEBUG_LINES " : "") + "PROGRAM \"" + runtime +
               "/demo/hello.kvs\" RUNTIME_SOURCES \"" + runtime + "/crt0.S\" \"" + runtime +
               "/runtime.c\" RUNTIME_INCLUDE_DIRS \"" + runtime + "\" \"" + runtime +
               "/../runtime-common\" LINKER_SCRIPT \"" + runtime + "/gba.ld\" BIN_COMMAND bash \"" + runtime +
               "/header-check.sh\" ROM_DIR \"" + runtime + "/demo/Rom\")\n";
  fs::create_directory(dir_ / "project");
  write_file(dir_ / "project/CMakeLists.txt", project);
  const fs::path build = dir_ / "build";
  std::vector<std::string> configure = {"-S", (dir_ / "project").string(), "-B", build.string(), "-G",
                                        CMAKE_GENERATOR_NAME, "-DKIVRO_NATCOMP=" NATCOMP_PATH,
                                        "-DKIVRO_KVASM=" KVASM_PATH, "-DKIVRO_VANDREL=" VANDREL_PATH,
                                        "-DKIVRO_GBALINK=" GBALINK_PATH};
  if (!std::string(CMAKE_MAKE_PROGRAM_PATH).empty())
    configure.push_back("-DCMAKE_MAKE_PROGRAM=" CMAKE_MAKE_PROGRAM_PATH);
  ASSERT_TRUE(cmake(configure));
  ASSERT_TRUE(cmake({"--build", build.string()}));
  EXPECT_TRUE(read_file(build / "lines/Kivro.gba") == read_file(build / "plain/Kivro.gba"));
  EXPECT_FALSE(fs::exists(build / "plain/program.s.kvd"));
  ASSERT_TRUE(fs::exists(build / "lines/program.s.kvd"));
  EXPECT_NE(read_file(build / "lines/program.s").find("\t.file\t1 \"" + (build / "lines/program.s.kvd").string()),
            std::string::npos);
  RunResult sections = run_program("arm-none-eabi-readelf", {"-S", (build / "lines/objects/Kivro.elf").string()});
  EXPECT_NE(sections.output.find(".debug_line"), std::string::npos) << sections.output;
}

}  // namespace
}  // namespace kivro::test
