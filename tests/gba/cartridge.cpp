/*
 * Builds the small programs, command lines and directory trees that the cartridge tests need, and
 * runs the tools on them. The text helpers compose: `print_text`, `print_int` and `print_char` go
 * through `call`, and `in_main` wraps their joined result into a whole program. `build_cartridge`
 * writes its inputs below a temporary directory and hands over to `make_cartridge`;
 * `run_cartridge` then boots the result from that same directory, so the build has to come first.
 * `run_on_qemu` takes the other route, from source text to the qemu runtime, without a cartridge.
 */
#include "cartridge.h"

#include <cstdlib>
#include <vector>

#include "services.h"

namespace kivro::test {

namespace {

// Inside single quotes the shell treats every character literally except the quote itself, so each
// one closes the string, adds an escaped quote and reopens it: it's becomes 'it'\''s'.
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

std::string in_main(const std::string& body) {
  return "  set_frame_top 0x1000\n  jump main\nmain:\n  func_enter 16\n" + body + "\n  end\n";
}

std::string call(int slot, const std::string& ops) {
  return ops + "\n  store_arg 8\n  service " + std::to_string(slot) + "\n  clear_stack\n";
}
std::string print_text(const std::string& literal) { return call(SLOT_PRINT_STRING, "  push_string " + literal); }
std::string print_int(const std::string& ops) { return call(SLOT_PRINT_INT, ops); }
std::string print_char(char c) {
  // Without the cast, a byte such as 0xe9 would come out as -23 where char is signed; with it the
  // operand is 233.
  return call(SLOT_PRINT_CHAR, "  push_byte " + std::to_string(static_cast<unsigned char>(c)));
}

std::string string_literal(const std::string& bytes) {
  static const char hex[] = "0123456789abcdef";
  std::string literal = "\"";
  // Always two digits, high half first: byte 0x0a gives \x0a.
  for (unsigned char c : bytes) literal += std::string("\\x") + hex[c >> 4] + hex[c & 15];
  return literal + "\"";
}

void GbaPipeline::SetUp() {
  std::vector<std::string> missing;
  if (!have_tool("arm-none-eabi-gcc")) missing.push_back("arm-none-eabi-gcc (Debian package gcc-arm-none-eabi)");
  if (std::string(GBA_HARNESS_PATH).empty()) missing.push_back("libmgba (Debian package libmgba-dev)");
  if (missing.empty()) return;
  std::string list;
  for (const std::string& m : missing) list += " " + m;
  // Only the variable's presence counts, so an empty CI also turns the skip into a failure.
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
  // A pad of 0 leaves the option out altogether.
  if (source.pad) args.insert(args.end(), {"--pad", std::to_string(source.pad)});
  args.insert(args.end(), {program, (dir / "Rom").string(), (dir / "out").string()});
  return make_cartridge(args, locale);
}

Outcome make_cartridge(const std::vector<std::string>& args, const std::string& locale) {
  std::string command = "env ";
  // An empty locale leaves any inherited LC_ALL in force.
  if (!locale.empty()) command += "LC_ALL=" + shell_quoted(locale) + " ";
  command += "NATCOMP=" + shell_quoted(NATCOMP_PATH) + " KVASM=" + shell_quoted(KVASM_PATH) +
             " VANDREL=" + shell_quoted(VANDREL_PATH) + " GBALINK=" + shell_quoted(GBALINK_PATH) +
             " GBA_HARNESS=" + shell_quoted(GBA_HARNESS_PATH) + " bash " +
             shell_quoted(std::string(GBA_RUNTIME_DIR) + "/make-cartridge.sh");
  for (const std::string& arg : args) command += " " + shell_quoted(arg);
  return shell(command);
}

Outcome run_cartridge(const TempDir& dir, int frames, const std::string& screenshot) {
  std::string command = shell_quoted(GBA_HARNESS_PATH);
  if (frames) command += " --frames " + std::to_string(frames);
  if (!screenshot.empty()) command += " --screenshot " + shell_quoted(screenshot);
  return shell(command + " " + shell_quoted((dir / "out/Kivro.gba").string()));
}

Outcome run_on_qemu(const TempDir& dir, const std::string& source, const std::filesystem::path& rom) {
  write_file(dir / "program.kvs", source);
  RunResult assembled = run_program(KVASM_PATH, {"program.kvs", "program.kbc"}, dir.path());
  if (assembled.status != 0) return {assembled.status, "kvasm: " + assembled.output};
  RunResult translated = run_program(NATCOMP_PATH, {"program.kbc", "-o", "program.s"}, dir.path());
  // Goes by the output file, not the exit status: once program.s exists it is run, even after a
  // non-zero status.
  if (!std::filesystem::exists(dir / "program.s")) return {translated.status, "natcomp: " + translated.output};
  // The script starts inside the directory because program.s is a relative name; a relative `rom`
  // would be resolved there too.
  return shell("cd " + shell_quoted(dir.path().string()) + " && env -u KIVRO_RUNTIME_DIR bash " +
               shell_quoted(std::string(KIVRO_SOURCE_DIR) + "/tests/runtime/run-program.sh") + " --rom " +
               shell_quoted(rom.string()) + " program.s");
}

}  // namespace kivro::test
