#include "cartridge.h"

#include <cstdlib>
#include <vector>

namespace kivro::test {

namespace {

std::string shell_quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') out += "'\\''";
    else out += c;
  }
  return out + "'";
}

// Runs a shell command line with stderr merged into stdout.
Outcome shell(const std::string& command) {
  RunResult r = run_program("/bin/sh", {"-c", command + " 2>&1"});
  return {r.status, r.output};
}

}  // namespace

void GbaPipeline::SetUp() {
  std::vector<std::string> missing;
  if (!have_tool("arm-none-eabi-gcc")) missing.push_back("arm-none-eabi-gcc (Debian package gcc-arm-none-eabi)");
  if (std::string(GBA_HARNESS_PATH).empty()) missing.push_back("libmgba (Debian package libmgba-dev)");
  if (missing.empty()) return;
  std::string list;
  for (const std::string& m : missing) list += " " + m;
  if (std::getenv("CI")) FAIL() << "missing:" << list;
  GTEST_SKIP() << "missing:" << list;
}

Outcome build_cartridge(const TempDir& dir, const CartridgeSource& source, const std::string& locale) {
  std::filesystem::create_directories(dir / "Rom");
  for (const auto& [path, content] : source.files) {
    std::filesystem::path file = dir / ("Rom/" + path);
    std::filesystem::create_directories(file.parent_path());
    write_file(file, content);
  }
  std::string program = (dir / (source.assembly ? "program.s" : "program.kvs")).string();
  write_file(program, source.program);
  std::vector<std::string> args;
  if (source.pad) args.insert(args.end(), {"--pad", std::to_string(source.pad)});
  args.insert(args.end(), {program, (dir / "Rom").string(), (dir / "out").string()});
  return make_cartridge(args, locale);
}

Outcome make_cartridge(const std::vector<std::string>& args, const std::string& locale) {
  std::string command = "env " + (locale.empty() ? "" : "LC_ALL=" + shell_quoted(locale) + " ") + "NATCOMP=" + shell_quoted(NATCOMP_PATH) + " KVASM=" + shell_quoted(KVASM_PATH) +
                        " VANDREL=" + shell_quoted(VANDREL_PATH) + " GBALINK=" + shell_quoted(GBALINK_PATH) +
                        " GBA_HARNESS=" + shell_quoted(GBA_HARNESS_PATH) + " bash " +
                        shell_quoted(std::string(GBA_RUNTIME_DIR) + "/make-cartridge.sh");
  for (const std::string& arg : args) command += " " + shell_quoted(arg);
  return shell(command);
}

Outcome run_cartridge(const TempDir& dir, int frames) {
  std::string command = shell_quoted(GBA_HARNESS_PATH);
  if (frames) command += " --frames " + std::to_string(frames);
  return shell(command + " " + shell_quoted((dir / "out/Kivro.gba").string()));
}

}  // namespace kivro::test
