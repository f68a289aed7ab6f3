// The disassembler: kvasm of its text gives the program's bytes again, for
// the example programs, generated programs of several sizes and a table of
// hostile files; its comments name the offsets that `kvasm -l` gives; and
// one golden disassembly shows the whole form.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "bytecode/program_builder.h"
#include "bytecode/source_assembler.h"
#include "kvdis/disassembler.h"
#include "kvdis/messages.h"
#include "program_generator.h"
#include "support/test_support.h"

namespace kivro {
namespace {

namespace fs = std::filesystem;

const fs::path kSourceDir = KIVRO_SOURCE_DIR;

std::string disassembled(const std::vector<uint8_t>& program) { return disassemble(program); }

// The offset in a line's "; 0x1a4" comment, or -1 when it has none. The
// comment follows the op text, which may hold ";" only inside a string or
// after the offset.
long comment_offset(const std::string& line) {
  if (line.empty() || line[0] == ';') return -1;
  // The search starts at the last quote, so a "; 0x" inside a string operand is not taken for the
  // offset: in push_string "; 0x99" ; 0x10 it begins at the closing quote and finds 0x10. Without
  // a quote it starts at the front of the line.
  size_t quote = line.rfind('"');
  size_t at = line.find("; 0x", quote == std::string::npos ? 0 : quote);
  // Skipping two characters leaves "0x1a4" and whatever follows; stol in base 16 accepts the
  // prefix and stops at the first character that is no hex digit. "; 0x15  float 1" therefore
  // gives 21.
  return at == std::string::npos ? -1 : std::stol(line.substr(at + 2), nullptr, 16);
}

// Disassembles `program`, assembles the text again and expects the same
// bytes, and every offset comment equal to the offset kvasm lists for its
// line. Returns the text.
std::string expect_round_trip(const std::vector<uint8_t>& program) {
  std::string text = disassembled(program);
  Assembly assembly;
  try {
    assembly = assemble(text);
  } catch (const SourceError& e) {
    // A refusal is recorded and not thrown on, so a caller that loops over programs still checks
    // the rest.
    ADD_FAILURE() << "kvasm refuses the disassembly: " << e.what() << "\n" << text;
    return text;
  }
  EXPECT_EQ(assembly.bytes, program) << text;
  std::vector<std::string> lines = test::lines_of(text);
  size_t commented = 0;
  // assemble counts the empty piece behind the last newline as a line too, so the two lists may
  // differ in length and the loop stops at the shorter one. Index i stands for line i + 1 in both.
  for (size_t i = 0; i < lines.size() && i < assembly.line_offsets.size(); ++i) {
    long offset = comment_offset(lines[i]);
    if (offset < 0) continue;
    ++commented;
    EXPECT_EQ(offset, assembly.line_offsets[i]) << "line " << i + 1 << ": " << lines[i];
  }
  // Without this check a disassembly with no offset comments at all would pass the loop above. Any
  // byte behind the header must bring at least one comment, and a bare valid header must bring
  // none.
  EXPECT_EQ(commented > 0, program.size() > valid_header().size()) << text;
  return text;
}

TEST(Disassembler, ExamplesComeBackByteForByte) {
  for (const char* source : {"examples/hello.kvs", "examples/gba-runtime/demo/hello.kvs",
                             "tests/codegen/golden/calls_and_loop.kvs", "tests/postpass/golden/folds.kvs",
                             "tests/tools/golden/disassembly.in.kvs"}) {
    SCOPED_TRACE(source);
    expect_round_trip(assemble_source(test::read_file(kSourceDir / source)));
  }
}

TEST(Disassembler, GeneratedProgramsOfSeveralSizesComeBack) {
  for (size_t size : {64u, 2000u, 50'000u, 300'000u}) {
    for (bool any_order : {false, true}) {
      SCOPED_TRACE(std::to_string(size) + (any_order ? " bytes, any order" : " bytes"));
      // The size doubles as the seed, so each size has its own program and both orders of one size
      // start from the same seed. A program of 300,000 bytes has offsets above 0xffff, which need
      // the third byte of a jump's target.
      test::ProgramOptions options{.seed = static_cast<uint32_t>(size), .target_size = size};
      std::vector<uint8_t> program =
          any_order ? test::generate_any_order_program(options) : test::generate_program(options);
      std::string text = expect_round_trip(program);
      // Generated programs are all ops: no raw bytes, every target labelled.
      EXPECT_EQ(text.find("bytes "), std::string::npos);
      // "lies " is the word in notes like "target 0x5 lies in the header", printed for a target
      // that gets a number and no label.
      EXPECT_EQ(text.find("lies "), std::string::npos);
    }
  }
}

// natcomp keeps an op label ("C1a4:") for each op that a branch or call
// names; the disassembly has a label of the same name before the same op.
TEST(Disassembler, LabelsAreTheOpLabelsNatcompWrites) {
  std::vector<uint8_t> program = test::generate_program({.seed = 7, .target_size = 20'000});
  std::string translation = test::natcomp_text_in_memory(program);
  ASSERT_FALSE(translation.empty());
  std::vector<std::string> lines = test::lines_of(disassembled(program));
  size_t labels = 0;
  for (const std::string& line : test::lines_of(translation)) {
    // An op label is C, the offset in hex and a colon, so it has at least three characters. The
    // length test also keeps line[0] and line.back() away from an empty line.
    if (line.size() < 3 || line[0] != 'C' || line.back() != ':') continue;
    ++labels;
    auto at = std::find(lines.begin(), lines.end(), line);
    ASSERT_NE(at, lines.end()) << line;
    // The op line right after it (past the other labels) has the label's offset.
    while (at != lines.end() && at->back() == ':') ++at;
    ASSERT_NE(at, lines.end());
    // substr(1) turns "C1a4:" into "1a4:", and stol stops at the colon, giving 0x1a4. The op under
    // the label must carry that offset in its comment, so a label of the right name in the wrong
    // place fails.
    EXPECT_EQ(comment_offset(*at), std::stol(line.substr(1), nullptr, 16)) << line;
  }
  EXPECT_GT(labels, 10u);
}

// The header is 16 bytes, so body[0] lands at 0x10 and body[n] at 0x10 + n; the offsets in the
// expected lines below count from there.
std::vector<uint8_t> with_header(std::vector<uint8_t> body) {
  std::vector<uint8_t> program = valid_header();
  program.insert(program.end(), body.begin(), body.end());
  return program;
}

// Files that no compiler writes but natcomp's header check accepts: each
// comes back exactly, and its text shows what is odd about it.
TEST(Disassembler, HostileFilesComeBackAndSayWhatIsOdd) {
  // Take the op cut off by the end: the jump fills 0x10 to 0x13 and push_word at 0x14 would need
  // five bytes, but the last byte is at 0x16. The target 0x15 falls among those leftover bytes, so
  // they are printed as two raw lines with C15 between them. A target inside a complete op, like
  // 0x11 in a later case, gets no label and stays a number.
  struct Case {
    const char* name;
    std::vector<uint8_t> program;
    // Compared with whole lines, spacing included. The offset comment begins at column 40, counted
    // from 0, or two spaces behind a longer op text: seven raw bytes take 44 characters, so their
    // comment begins at 46.
    std::vector<std::string> lines;  // expected among the text's lines, comment-free parts
  } cases[] = {
      {"header only", valid_header(),
       {"; end of the initialisation segment, at the end of the file", "; end of the main part, at the end of the file"}},
      {"zero byte first", with_header({0, 0}),
       {"    end                                 ; 0x10", "; end of the initialisation segment, at its zero byte",
        "    end                                 ; 0x11", "; end of the main part"}},
      {"unknown ops", with_header({0x0a, 0x3a, 0x7f, 0x21, 0x6a, 0}),
       {"    bytes 0x0a 0x3a 0x7f                ; 0x10  no op has these values: natcomp stops at the first with an error",
        "    add                                 ; 0x13",
        "    bytes 0x6a                          ; 0x14  no op has the value 0x6a: natcomp stops here with an error"}},
      {"push_word cut off", with_header({0x01, 7, 0x03, 1, 2}),
       {"    bytes 0x03 0x01 0x02                ; 0x12  push_word whose operands run past the end of the file"}},
      {"a target into an op cut off by the end", with_header({0x3b, 0x15, 0, 0, 0x03, 1, 2}),
       {"    jump C15                            ; 0x10",
        "    bytes 0x03                          ; 0x14  push_word whose operands run past the end of the file", "C15:",
        "    bytes 0x01 0x02                     ; 0x15  the rest of the op at 0x14, cut off by the end of the file"}},
      {"string without its zero byte", with_header({0x0d, 'a', 'b'}),
       {"    bytes 0x0d 0x61 0x62                ; 0x10  push_string whose string has no zero byte before the end of the file"}},
      {"inline data longer than the file", with_header({0x41, 0, 1, 0, 9, 0, 'x'}),
       {"    bytes 0x41 0x00 0x01 0x00 0x09 0x00 0x78  ; 0x10  copy_inline_data whose operands run past the end of the file"}},
      {"zero bytes in operands", with_header({0x03, 0, 0, 0, 0, 0x41, 0, 0, 0, 0, 0, 0x0d, 0, 0}),
       {"    push_word 0                         ; 0x10", "    copy_inline_data 0x0 \"\"             ; 0x15",
        "    push_string \"\"                      ; 0x1b", "    end                                 ; 0x1d"}},
      {"bytes after the main part", with_header({0, 0, 0x21, 0xff, 0, 0x3e}),
       {"; end of the main part",
        "    bytes 0x21 0xff 0x00 0x3e           ; 0x12  behind the end of the main part: natcomp does not read it"}},
      {"targets into an op, the header and past the end",
       with_header({0x3b, 0x11, 0, 0, 0x39, 0x05, 0, 0, 0x3d, 0xff, 0xff, 0xff, 0}),
       {"    jump 0x11                           ; 0x10  target 0x11 lies inside the op at 0x10",
        "    jump_if_zero 0x5                    ; 0x14  target 0x5 lies in the header",
        "    call 0xffffff                       ; 0x18  target 0xffffff lies past the end of the file"}},
      {"targets to the zero byte and into data behind the end",
       with_header({0x3b, 0x18, 0, 0, 0x39, 0x1b, 0, 0, 0, 1, 2, 3}),
       {"C18:", "    end                                 ; 0x18", "    bytes 0x01 0x02                     ; 0x19  behind the end of the main part: natcomp does not read it",
        "C1b:", "    bytes 0x03                          ; 0x1b  behind the end of the main part: natcomp does not read it"}},
      {"func_enter with its fourth byte set", with_header({0x3e, 16, 0, 0, 5, 0x3f, 0}),
       {"C10:", "    bytes 0x3e 0x10 0x00 0x00 0x05      ; 0x10  func_enter 16 with 0x05 in its fourth byte, which natcomp ignores"}},
      {"header bytes natcomp does not examine",
       [] {
         std::vector<uint8_t> p = with_header({0});
         // These are the first and last bytes of the ranges 4 to 7 and 11 to 15, set to 0xa4,
         // 0xa7, 0xab and 0xaf. The bytes between them stay zero, and each range must still be
         // printed as one complete line.
         for (size_t i : {4u, 7u, 11u, 15u}) p[i] = static_cast<uint8_t>(0xa0 + i);
         // natcomp requires bits 4, 5 and 6 here; 0xff keeps them and adds the others, so the
         // header is still accepted.
         p[8] = 0xff;
         return p;
       }(),
       {"    header 4 0xa4 0x00 0x00 0xa7        ; 0x4  header bytes 4 to 7, not examined by natcomp",
        "    header 8 0xff                       ; 0x8  target flags: natcomp examines bits 4, 5 and 6",
        "    header 11 0xab 0x00 0x00 0x00 0xaf  ; 0xb  header bytes 11 to 15, not examined by natcomp"}},
      {"func_enter in the initialisation segment's operands", with_header({0x01, 0x3e, 0x02, 0x3b, 0x00, 0x3e, 0, 0, 0, 0, 0}),
       {"    push_byte 62                        ; 0x10", "    push_half 59                        ; 0x12",
        "; end of the initialisation segment, before the first func_enter", "C15:"}},
      {"every service slot and a 0xff word",
       with_header({0x80, 0xff, 0x03, 0xff, 0xff, 0xff, 0xff, 0x03, 0, 0, 1, 0, 0x02, 0, 0x80}),
       {"    service 0                           ; 0x10", "    service 127                         ; 0x11",
        "    push_word -1                        ; 0x12", "    push_word 0x10000                   ; 0x17",
        "    push_half -32768                    ; 0x1c"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text = expect_round_trip(c.program);
    std::vector<std::string> lines = test::lines_of(text);
    for (const std::string& expected : c.lines)
      EXPECT_NE(std::find(lines.begin(), lines.end(), expected), lines.end()) << expected << "\nin:\n" << text;
  }
}

// Bytes of every kind in every place: any file with an accepted header comes back.
TEST(Disassembler, EveryByteValueInEveryPositionComesBack) {
  for (int value = 0; value < 256; ++value) {
    for (size_t length : {1u, 2u, 5u, 9u}) {
      std::vector<uint8_t> body(length, static_cast<uint8_t>(value));
      // The first byte decides how the rest is read, so it is made to differ from them; XOR with a
      // constant also lets it run through all 256 values. With value 0x3d and length 5 the body is
      // 0x03 and four bytes 0x3d, a complete push_word.
      body[0] = static_cast<uint8_t>(value ^ 0x3e);
      std::vector<uint8_t> program = with_header(body);
      if (assemble_source(disassembled(program)) != program) ADD_FAILURE() << value << " " << length;
    }
  }
}

TEST(Disassembler, FloatValuesOnlyWhereAFloatOpTakesTheWord) {
  // push_word takes five bytes and the other ops one each, so the pushes lie at 0x10, 0x15, 0x1c,
  // 0x23 and 0x28. The op that consumes a word decides on the float note: fadd_int_float takes 2.5
  // as its integer side, so that word appears as bare 0x40200000.
  std::string text = disassembled(assemble_source(
      "push_word 2.5\npush_word 1.0\nfadd_int_float\nclear_stack\n"  // 2.5 is l, an integer here
      "push_word 0.25\nfneg\nclear_stack\n"                           // taken as a float
      "push_word 0.5\npush_word 3\nfdiv_float_int\nend\n"));           // l a float, t an integer
  std::vector<std::string> lines = test::lines_of(text);
  for (const char* line : {"    push_word 0x40200000                ; 0x10",
                           "    push_word 0x3f800000                ; 0x15  float 1",
                           "    push_word 0x3e800000                ; 0x1c  float 0.25",
                           "    push_word 0x3f000000                ; 0x23  float 0.5",
                           "    push_word 3                         ; 0x28"})
    EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line << "\nin:\n" << text;
}

TEST(Disassembler, RefusesAHeaderNatcompRefuses) {
  std::vector<uint8_t> program = valid_header();
  program[9] = 16;
  EXPECT_THROW(disassembled(program), std::invalid_argument);
  // Three bytes are less than the 16-byte header, and this must be refused too.
  EXPECT_THROW(disassembled({'K', 'V', 'R'}), std::invalid_argument);
}

TEST(Disassembler, Golden) {
  std::vector<uint8_t> program = assemble_source(test::read_file(kSourceDir / "tests/tools/golden/disassembly.in.kvs"));
  std::string text = disassembled(program);
  // The same input is in the list of ExamplesComeBackByteForByte, which checks its bytes and
  // offsets; here the wording and layout count.
  EXPECT_EQ(text, test::golden_text(kSourceDir / "tests/tools/golden/disassembly.kvs", text));
}

TEST(Disassembler, MessagesAreTheGbkEncodingOfTheText) {
  // text and gbk are stored side by side, so an edit to one can leave the other behind; encoding
  // text again shows it. A message missing from kAll is not checked.
  for (const messages::Message* m : kvdis::msg::kAll) EXPECT_EQ(test::to_gbk(m->text), m->gbk) << m->text;
}

}  // namespace
}  // namespace kivro
