// natcomp -g: the post-pass passes over the debugging directives, so the
// code is the same with and without them. Checked in memory with a line
// directive before every line (each window of every rule then has them
// between its lines) and as natcomp writes them (before each op's code), and
// with the real tools: the .text sections that the assembler makes of
// natcomp's output with and without -g are the same bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "bytecode/source_assembler.h"
#include "driver/loader.h"
#include "opcodes/program_header.h"
#include "kvdis/disassembler.h"
#include "literal_postpass.h"
#include "postpass/postpass.h"
#include "program_generator.h"
#include "support/test_support.h"
#include "text/assembly_lines.h"

namespace kivro {
namespace {

namespace fs = std::filesystem;
const fs::path kSource(KIVRO_SOURCE_DIR);

using test::without_debug_directives;

// A line directive before every line of `text`, the first one included.
std::string with_directive_before_every_line(const std::string& text) {
  std::string out;
  int n = 0;
  for (size_t start = 0; start <= text.size();) {
    size_t end = std::min(text.find('\n', start), text.size());
    out += std::string(text::kLineDirective) + "1 " + std::to_string(++n) + "\n";
    out += text.substr(start, end - start);
    if (end < text.size()) out += '\n';
    start = end + 1;
  }
  return out;
}

// Generated programs of every kind, the programs of the fuzz corpus whose
// header natcomp accepts, and the golden sources.
std::vector<std::vector<uint8_t>> programs() {
  std::vector<std::vector<uint8_t>> all;
  for (uint32_t seed = 1; seed <= 6; ++seed) {
    all.push_back(test::generate_program({.seed = seed, .target_size = 3000, .all_ops = seed % 2 == 0}));
    all.push_back(test::generate_any_order_program({.seed = seed, .target_size = 3000}));
  }
  for (const auto& entry : fs::directory_iterator(kSource / "tests/fuzz/corpus/natcomp")) {
    std::string bytes = test::read_file(entry.path());
    if (judge_header(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()) == HeaderVerdict::ok)
      all.emplace_back(bytes.begin(), bytes.end());
  }
  for (const char* source : {"tests/postpass/golden/folds.kvs", "tests/codegen/golden/calls_and_loop.kvs",
                             "examples/hello.kvs", "examples/gba-runtime/demo/hello.kvs"})
    all.push_back(assemble_source(test::read_file(kSource / source)));
  return all;
}

TEST(DebugLines, PostPassPassesOverTheDirectives) {
  size_t checked = 0, directives = 0;
  for (const std::vector<uint8_t>& program : programs()) {
    test::Translation translation = test::translate_in_memory(program);
    if (!translation.ok) continue;
    ++checked;
    std::string plain = translation.text;
    optimise(plain, &translation.named_labels);

    // Between every two lines, with the translator's named labels and with
    // the names counted in the text.
    std::string everywhere = with_directive_before_every_line(translation.text);
    std::string counted = everywhere;
    optimise(everywhere, &translation.named_labels);
    EXPECT_EQ(without_debug_directives(everywhere), plain);
    optimise(counted);
    EXPECT_EQ(without_debug_directives(counted), plain);

    // As natcomp -g writes them: before the code of every op. Every one
    // stays.
    test::Translation with_lines = test::translate_in_memory(program, disassemble_with_lines(program).op_lines);
    ASSERT_TRUE(with_lines.ok);
    EXPECT_EQ(without_debug_directives(with_lines.text), translation.text);
    size_t written = test::count_debug_directives(with_lines.text);
    directives += written;
    optimise(with_lines.text, &with_lines.named_labels);
    EXPECT_EQ(without_debug_directives(with_lines.text), plain);
    EXPECT_EQ(test::count_debug_directives(with_lines.text), written);
  }
  EXPECT_GT(checked, 50u);
  EXPECT_GT(directives, 1000u);
}

// The offset of the op on line `number` (from 1) of `listing`, from its
// offset comment; SIZE_MAX for a line without one.
size_t offset_on_line(const std::vector<std::string>& listing, size_t number) {
  if (number == 0 || number > listing.size()) return SIZE_MAX;
  const std::string& line = listing[number - 1];
  size_t comment = line.rfind("; 0x");
  return comment == std::string::npos ? SIZE_MAX : std::stoul(line.substr(comment + 4), nullptr, 16);
}

// Every op that the walks translate, labelled or not, has one directive
// before its code, naming the line of the disassembly that holds the op;
// an op label stands behind its op's directive (and the pool island before
// the op, if any).
TEST(DebugLines, EachOpsCodeFollowsTheLineOfItsOp) {
  for (uint32_t seed : {7u, 8u}) {
    std::vector<uint8_t> program = test::generate_program({.seed = seed, .target_size = 4000, .all_ops = seed == 8});
    const Disassembly disassembly = disassemble_with_lines(program);
    test::Translation translation = test::translate_in_memory(program, disassembly.op_lines);
    ASSERT_TRUE(translation.ok);
    const std::vector<std::string> listing = test::lines_of("\n" + disassembly.text);
    const std::vector<std::string> lines = test::lines_of(translation.text);
    std::vector<size_t> named;  // the ops' offsets, in the order of their directives
    size_t labels = 0;
    for (const std::string& line : lines) {
      if (line.starts_with(text::kLineDirective)) {
        ASSERT_TRUE(line.starts_with(std::string(text::kLineDirective) + "1 ")) << line;
        size_t offset = offset_on_line(listing, std::stoul(line.substr(text::kLineDirective.size() + 2)));
        ASSERT_NE(offset, SIZE_MAX) << line;
        named.push_back(offset);
      } else if (line.starts_with("C") && line.ends_with(":")) {
        ++labels;
        ASSERT_FALSE(named.empty()) << line;
        EXPECT_EQ(std::stoul(line.substr(1), nullptr, 16), named.back()) << line;
      }
    }
    // A generated program's walks take its ops in file order, each once.
    std::vector<size_t> ops;
    for (size_t offset = 16; offset < program.size(); ++offset)
      if (disassembly.op_lines[offset] && program[offset] != 0) ops.push_back(offset);
    EXPECT_EQ(named, ops);
    EXPECT_GT(labels, 100u);
    EXPECT_GT(ops.size(), labels + 100);
  }
}

// The .text section of the assembly in `dir`/`name`.
std::string text_section(const test::TempDir& dir, const std::string& name) {
  test::RunResult as = test::run_program("arm-none-eabi-as", {"-mcpu=arm7tdmi", "-o", name + ".o", name}, dir.path());
  EXPECT_EQ(as.status, 0) << as.errors;
  test::RunResult copy =
      test::run_program("arm-none-eabi-objcopy", {"-O", "binary", "-j", ".text", name + ".o", name + ".bin"}, dir.path());
  EXPECT_EQ(copy.status, 0) << copy.errors;
  return test::read_file(dir / (name + ".bin"));
}

TEST(DebugLines, TextSectionIsTheSameWithAndWithoutLines) {
  KIVRO_REQUIRE_TOOL("arm-none-eabi-as");
  KIVRO_REQUIRE_TOOL("arm-none-eabi-objcopy");
  KIVRO_REQUIRE_TOOL("arm-none-eabi-readelf");
  std::vector<std::vector<uint8_t>> all = programs();
  // A larger program, cut into pieces without -g.
  all.push_back(test::generate_program({.seed = 11, .target_size = 600 * 1024, .all_ops = false}));
  // The Windows programs start slowly under Wine: every fourth one there.
  const bool tools_under_wine = test::tools_under_wine();
  size_t checked = 0, with_code = 0, index = 0;
  for (const std::vector<uint8_t>& program : all) {
    if (tools_under_wine && index++ % 4 != 0) continue;
    test::TempDir dir;
    test::write_file(dir / "p.kbc", program);
    test::RunResult plain = test::run_program(NATCOMP_PATH, {"p.kbc", "-o", "plain.s"}, dir.path());
    test::RunResult lines = test::run_program(NATCOMP_PATH, {"p.kbc", "-o", "lines.s", "-g"}, dir.path());
    ASSERT_EQ(plain.status, lines.status);
    ASSERT_EQ(plain.output, lines.output);
    if (plain.status != 0 || !fs::exists(dir / "plain.s")) {
      EXPECT_FALSE(fs::exists(dir / "lines.s"));
      EXPECT_FALSE(fs::exists(dir / "lines.s.kvd"));
      continue;
    }
    ++checked;
    std::string with_lines = test::read_translation(dir / "lines.s");
    const std::string file_line = std::string(text::kFileDirective) + "1 \"" + test::tool_name("lines.s.kvd") + "\"\n";
    EXPECT_TRUE(with_lines.starts_with(file_line));
    EXPECT_EQ(without_debug_directives(with_lines.substr(file_line.size())), test::read_translation(dir / "plain.s"));
    EXPECT_EQ(test::read_translation(dir / "lines.s.kvd"), disassemble(program));
    std::string plain_text = text_section(dir, "plain.s");
    EXPECT_EQ(text_section(dir, "lines.s"), plain_text);
    // Where there is code, there are lines for it.
    if (plain_text.empty()) continue;
    ++with_code;
    test::RunResult sections = test::run_program("arm-none-eabi-readelf", {"-S", "lines.s.o"}, dir.path());
    EXPECT_NE(sections.output.find(".debug_line"), std::string::npos);
  }
  EXPECT_GT(checked, tools_under_wine ? 20u : 50u);
  EXPECT_GT(with_code, checked * 3 / 4);
}

}  // namespace
}  // namespace kivro
