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

// A project that includes the module, with one kivro_add_cartridge line per
// target: `name` (with DEBUG_LINES when `debug_lines`) builds `program` with
// the example runtime and its Rom tree.
std::string project_line(const std::string& name, bool debug_lines, const std::string& program) {
  const std::string runtime = GBA_RUNTIME_DIR;
  return "kivro_add_cartridge(" + name + " ALL " + (debug_lines ? "DEBUG_LINES " : "") + "PROGRAM \"" + program +
         "\" RUNTIME_SOURCES \"" + runtime + "/crt0.S\" \"" + runtime + "/runtime.c\" RUNTIME_INCLUDE_DIRS \"" +
         runtime + "\" \"" + runtime + "/../runtime-common\" LINKER_SCRIPT \"" + runtime +
         "/gba.ld\" BIN_COMMAND bash \"" + runtime + "/header-check.sh\" ROM_DIR \"" + runtime + "/demo/Rom\")\n";
}

class DebugLinesModule : public CartridgeModule {
 protected:
  // Configures and builds a project of `lines` (project_line) in build_.
  ::testing::AssertionResult build(const std::string& lines) {
    fs::create_directory(dir_ / "project");
    write_file(dir_ / "project/CMakeLists.txt",
               "cmake_minimum_required(VERSION 3.20)\nproject(debug_lines NONE)\ninclude(\"" +
                   std::string(KIVRO_SOURCE_DIR) + "/cmake/KivroCartridge.cmake\")\n" + lines);
    std::vector<std::string> configure = {"-S", (dir_ / "project").string(), "-B", build_.string(), "-G",
                                          CMAKE_GENERATOR_NAME, "-DKIVRO_NATCOMP=" NATCOMP_PATH,
                                          "-DKIVRO_KVASM=" KVASM_PATH, "-DKIVRO_VANDREL=" VANDREL_PATH,
                                          "-DKIVRO_GBALINK=" GBALINK_PATH};
    if (!std::string(CMAKE_MAKE_PROGRAM_PATH).empty())
      configure.push_back("-DCMAKE_MAKE_PROGRAM=" CMAKE_MAKE_PROGRAM_PATH);
    if (auto configured = cmake(configure); !configured) return configured;
    return cmake({"--build", build_.string()});
  }
  const fs::path build_ = dir_ / "build";
};

// DEBUG_LINES: natcomp -g, so the program's disassembly stands beside its
// translation and the linked program has lines for it; the cartridge is the
// same, byte for byte.
TEST_F(DebugLinesModule, GiveLinesAndTheSameCartridge) {
  const std::string demo = std::string(GBA_RUNTIME_DIR) + "/demo/hello.kvs";
  ASSERT_TRUE(build(project_line("plain", false, demo) + project_line("lines", true, demo)));
  EXPECT_TRUE(read_file(build_ / "lines/Kivro.gba") == read_file(build_ / "plain/Kivro.gba"));
  EXPECT_FALSE(fs::exists(build_ / "plain/program.s.kvd"));
  ASSERT_TRUE(fs::exists(build_ / "lines/program.s.kvd"));
  EXPECT_NE(read_file(build_ / "lines/program.s").find("\t.file\t1 \"" + (build_ / "lines/program.s.kvd").string()),
            std::string::npos);
  RunResult sections = run_program("arm-none-eabi-readelf", {"-S", (build_ / "lines/objects/Kivro.elf").string()});
  EXPECT_NE(sections.output.find(".debug_line"), std::string::npos) << sections.output;
}

// The harness's GDB stub: gdb-multiarch with Kivro.elf stops the cartridge on
// the GBA core at a line of the disassembly (an `add`, an op without a label
// of its own), with the values the program computed in r8 and r7; let go,
// the program ends as it would.
TEST_F(DebugLinesModule, StopOnTheGbaCoreThroughTheHarnessStub) {
  if (!have_tool("gdb-multiarch")) GTEST_SKIP() << "gdb-multiarch is not installed";
  write_file(dir_ / "probe.kvs", in_main("  push_byte 6\n  push_byte 7\n  mul\n  push_word 1000\n  add\n" +
                                         print_int("") + "  push_byte 0\n  store_arg 8\n  service 5\n"));
  ASSERT_TRUE(build(project_line("probe", true, (dir_ / "probe.kvs").string())));
  const std::string listing = read_file(build_ / "probe/program.s.kvd");
  size_t line = 0;
  {
    std::vector<std::string> lines = lines_of("\n" + listing);
    for (size_t i = 0; i < lines.size() && !line; ++i)
      if (lines[i].starts_with("    add ")) line = i + 1;
  }
  ASSERT_GT(line, 0u) << listing;
  write_file(dir_ / "debug.sh",
             "port=$1\n"
             "timeout -k 2 60 '" GBA_HARNESS_PATH "' --gdb \"$port\" build/probe/Kivro.gba > harness.out 2> harness.err &\n"
             "harness=$!\n"
             "timeout -k 2 60 gdb-multiarch -batch -nx -ex 'set tcp connect-timeout 20'"
             " -ex 'file build/probe/objects/Kivro.elf' -ex \"target remote 127.0.0.1:$port\""
             " -ex 'break program.s.kvd:" + std::to_string(line) +
             "' -ex continue -ex 'info line *$pc' -ex 'info registers r7 r8' -ex delete -ex continue > gdb.out 2>&1\n"
             "wait $harness\n"
             "echo $? > harness.status\n");
  std::string gdb;
  // Another process may take the port first: then another one is tried.
  for (int attempt = 0; attempt < 3 && gdb.find("Breakpoint 1,") == std::string::npos; ++attempt) {
    int port = free_loopback_port();
    ASSERT_NE(port, 0);
    run_program("sh", {"debug.sh", std::to_string(port)}, dir_.path());
    gdb = read_file(dir_ / "gdb.out");
  }
  ASSERT_NE(gdb.find("Breakpoint 1,"), std::string::npos) << gdb << read_file(dir_ / "harness.err");
  EXPECT_NE(gdb.find("Line " + std::to_string(line) + " of \""), std::string::npos) << gdb;
  EXPECT_NE(gdb.find("\nr7             0x3e8               1000"), std::string::npos) << gdb;
  EXPECT_NE(gdb.find("\nr8             0x2a                42"), std::string::npos) << gdb;
  EXPECT_EQ(read_file(dir_ / "harness.out"), "1042\n");
  EXPECT_EQ(read_file(dir_ / "harness.status"), "0\n") << read_file(dir_ / "harness.err");
}

}  // namespace
}  // namespace kivro::test
