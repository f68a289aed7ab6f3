// The post-pass against the test suite's literal post-pass on texts made only
// of lines the translator emits: each input byte picks a line shape from the
// table below, and the bytes after it fill the shape's registers,
// conditions, labels and values. The two must give the same bytes. With bit
// 0x40 of the first byte a line directive (natcomp -g) follows every line:
// the post-pass passes over them, so without them its result is the literal
// one on the text without them.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "literal_postpass.h"
#include "postpass/postpass.h"

namespace {

// Line shapes, one or more lines each ("\n" separates them). Placeholders:
// %r register, %c condition, %C op label name, %L local label number,
// %x hexadecimal value, %n shift amount. Frequent shapes appear twice.
constexpr const char* kShapes[] = {
    "\tmovs\tr8,r8",
    "\tmovs\tr8,r8",
    "\tmovs\t%r,%r",
    "\tbeq\t%C",
    "\tbeq\t%C",
    "\tbne\t%C",
    "\tb\t%C",
    "\tbl\t%C",
    "\tb%c\t%C",
    "\tbeq\t.Lland%L",
    "\tbeq\t.L%L",
    "\tbne\t.L%L",
    "\tb\t.L%L",
    "%C:",
    "%C:",
    ".Lland%L:",
    ".L%L:",
    "main:",
    "\tcmp\t%r,%r",
    "\tcmp\t%r,#0x%x",
    "\tmvn%c\t%r,#0",
    "\tmov%c\t%r,#0",
    "\ttst\t%r,%r",
    "\torrs\t%r,%r,%r",
    "\tmvnne\t%r,#0",
    "\tmoveq\t%r,#0",
    "\tmov\t%r,#0x%x",
    "\tmov\t%r,%r",
    "\tmov\t%r,%r,lsl #%n",
    "\tmovs\t%r,%r,lsl #%n",
    "\tmvn\t%r,#0x%x",
    "\tmov\tr0,%r",
    "\tand\t%r,%r,%r",
    "\tand\t%r,%r,#0x%x",
    "\tldr\tr12,[r9,#0x20]",
    "\tldr\tr12,[r9,#0x20]",
    "\tstr\t%r,[r12,#0x%x]",
    "\tstr\t%r,[r9,#0x%x]",
    "\tstr\t%r,[r9,#0x20]",
    "\tmov\tlr,pc\n\tldr\tpc,[r9,#0x%x]",
    "\tldr\t%r,[r9,#0x%x]",
    "\tldr\t%r,=0x%x",
    "\tadd\t%r,%r,%r",
    "\tstmfd\tsp!,{lr}",
    "\tldmfd\tsp!,{pc}",
    "\t.ltorg",
    "\t.word\t0x%x",
    "\t.text",
    "\t.align\t2",
    "\t.global\tmain",
    "",
    "",
    // Whole op templates: a comparison, logical and, logical or.
    "\tcmp\t%r,%r\n\tmvn%c\t%r,#0\n\tmov%c\t%r,#0",
    "\ttst\t%r,%r\n\tbeq\t.Lland%L\n\ttst\t%r,%r\n\tmvnne\t%r,#0\n\tmoveq\t%r,#0\n.Lland%L:",
    "\torrs\t%r,%r,%r\n\tmvnne\t%r,#0",
};
constexpr size_t kShapeCount = sizeof kShapes / sizeof kShapes[0];

constexpr const char* kRegisters[] = {"r8", "r8", "r8", "r7", "r6", "r1", "r8", "r5"};
constexpr const char* kConditions[] = {"eq", "ne", "gt", "le", "lt", "ge", "hi", "ls",
                                       "cs", "cc", "mi", "pl", "vs", "vc", "eq", "ne"};
// Op label offsets, with names that are prefixes of each other (C1a, C1a0).
constexpr unsigned kLabelOffsets[] = {0x10, 0x1a, 0x1a0, 0x1a00, 0x5a, 0x5a0, 0x64, 0x100,
                                      0x1000, 0x2c8, 0xc, 0xc0, 0x30, 0x300, 0xfffff, 0x11};
constexpr unsigned kLocalNumbers[] = {1, 2, 3, 10, 11, 12, 100, 1};
constexpr const char* kLineEnds[] = {"\n", "\r\n", "\n", "\r\n", "\n\n", "\r\n\r\n", "\r", "\n\r"};

// More lines make the quadratic literal post-pass too slow for fuzzing.
constexpr int kMaxLines = 600;

class Decoder {
 public:
  Decoder(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  bool done() const { return at_ >= size_; }
  unsigned next() { return at_ < size_ ? data_[at_++] : 0; }

  // Appends the shape's lines, each with a line end.
  void expand(const char* shape, std::string& text, unsigned style) {
    char number[16];
    for (const char* p = shape;; ++p) {
      if (*p == '\n' || *p == '\0') {
        text += line_end(style);
        if (*p == '\0') return;
        continue;
      }
      if (*p != '%') {
        text += *p;
        continue;
      }
      unsigned b = next();
      switch (*++p) {
        case 'r': text += kRegisters[b % 8]; break;
        case 'c': text += kConditions[b % 16]; break;
        case 'C': snprintf(number, sizeof number, "C%x", kLabelOffsets[b % 16]); text += number; break;
        case 'L': text += std::to_string(kLocalNumbers[b % 8]); break;
        case 'x': snprintf(number, sizeof number, "%x", b * 4); text += number; break;
        case 'n': text += std::to_string(b % 32); break;
      }
    }
  }

 private:
  // Style 0: LF, 1: CR LF, otherwise each line picks its own end.
  std::string line_end(unsigned style) {
    if (style < 2) return kLineEnds[style];
    return kLineEnds[next() % 8];
  }

  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Decoder decoder(data, size);
  unsigned flags = decoder.next();
  unsigned style = flags % 3;
  std::string text;
  for (int lines = 0; !decoder.done() && lines < kMaxLines; ++lines) {
    decoder.expand(kShapes[decoder.next() % kShapeCount], text, style);
    if (flags & 0x40) decoder.expand("\t.loc\t1 %x", text, style);
  }
  // Half the texts end without a line end, as a file cut after its last line.
  if (flags & 0x80) text.erase(text.find_last_not_of("\r\n") + 1);
  using kivro::test::without_debug_directives;
  if (without_debug_directives(kivro::optimise_text(text)) !=
      without_debug_directives(kivro::test::literal_optimise(without_debug_directives(text)))) {
    fprintf(stderr, "post-pass differs from the literal one on:\n%s\n", text.c_str());
    std::abort();
  }
  return 0;
}
