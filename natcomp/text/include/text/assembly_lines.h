// The assembly lines that the generators write and the post-pass recognises
// by their leading bytes. Each is spelt here once: the generators fill the
// shapes with format conversions ("r%d", "%s"), the post-pass with the
// registers and wildcards it looks for. The shapes are macros so that the
// generators' templates stay string literals that the compiler checks
// against their arguments.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// The frame-top word, r9+0x20, and the scratch word, r9+0x24, as address
// operands.
#define KIVRO_FRAME_TOP_WORD "[r9,#0x20]"
#define KIVRO_SCRATCH_WORD "[r9,#0x24]"

// The test of an evaluation register (flags from its value), which the
// peephole passes anchor at when it tests r8, the bottom entry.
#define KIVRO_TEST_LINE(reg) "\tmovs\t" reg "," reg

// The truth value of a comparison or logical not: the true line, then the
// false line, each under a condition.
#define KIVRO_TRUE_LINE(cond, reg) "\tmvn" cond "\t" reg ",#0"
#define KIVRO_FALSE_LINE(cond, reg) "\tmov" cond "\t" reg ",#0"

// r12 loaded with the frame top before a store through it.
#define KIVRO_RELOAD_LINE "\tldr\tr12," KIVRO_FRAME_TOP_WORD

// The local label behind a logical and, and the or that sets the flags.
#define KIVRO_LOGICAL_AND_LABEL ".Lland"
#define KIVRO_LOGICAL_OR_LINE(reg) "\torrs\t" reg ","

// A literal pool; an unconditional branch to an op label is followed by one,
// and a translation may be cut into pieces behind it.
#define KIVRO_POOL_LINE "\t.ltorg"

// A service call: "ldr pc" from the service table entry (offset from r9).
#define KIVRO_SERVICE_CALL_LINE "\tldr\tpc,[r9,#0x%x]"

namespace kivro::text {

// Offset of slot `slot`'s entry in the service table, from r9.
constexpr uint32_t service_entry_offset(int slot) { return 0x100 + 4 * static_cast<uint32_t>(slot); }

// The instances the post-pass matches ("?" stands for any byte).
inline constexpr std::string_view kBottomTestLine = KIVRO_TEST_LINE("r8");
inline constexpr std::string_view kBottomTrueLine = KIVRO_TRUE_LINE("??", "r8");
inline constexpr std::string_view kBottomFalseLine = KIVRO_FALSE_LINE("??", "r8");
inline constexpr std::string_view kReloadLine = KIVRO_RELOAD_LINE;
inline constexpr std::string_view kLogicalAndLabel = KIVRO_LOGICAL_AND_LABEL;
inline constexpr std::string_view kBottomLogicalOrLine = KIVRO_LOGICAL_OR_LINE("r8");
// Up to the table entry: what every service call line begins with.
inline constexpr std::string_view kServiceCallStart =
    std::string_view(KIVRO_SERVICE_CALL_LINE).substr(0, std::string_view(KIVRO_SERVICE_CALL_LINE).find('['));

// A reload of r12 is needless while r12 still holds the frame top: from a
// reload to the next line that ends its window. Those lines begin with a
// call, a branch, a service call or an op label, or they store through the
// frame-top word (a reload after it reads a new value).
inline constexpr std::string_view kOpLabelStart = "C";
inline constexpr std::string_view kReloadWindowEnds[] = {"\tbl\t", "\tb\t", kServiceCallStart, kOpLabelStart};
inline constexpr std::string_view kStoreStart = "\tstr\t";
inline constexpr std::string_view kFrameTopOperand = "," KIVRO_FRAME_TOP_WORD;

// The debugging directives that "natcomp -g" writes: a line directive
// ("\t.loc\t1 N", N the op's line in the program's disassembly) before the
// code of each op, and the file directive that names that file, as the
// first line of the output (behind the post-pass). They are not code: the
// post-pass treats a line directive (its prefix, then only digits and
// spaces) as if it were not there.
inline constexpr std::string_view kLineDirective = "\t.loc\t";
inline constexpr std::string_view kFileDirective = "\t.file\t";
// The number that the file directive gives the disassembly and that every
// line directive names, with the blank behind it.
inline constexpr std::string_view kListingFileNumber = "1 ";

// Whether the line that `line` begins (it ends at a line end, a zero byte or
// the end of the view) is a line directive as natcomp writes it: the
// prefix, then only digits and spaces, so it holds no name or code.
constexpr bool is_line_directive(std::string_view line) {
  if (!line.starts_with(kLineDirective)) return false;
  for (char c : line.substr(kLineDirective.size())) {
    if (c == '\r' || c == '\n' || c == '\0') return true;
    if (c != ' ' && (c < '0' || c > '9')) return false;
  }
  return true;
}

// Where the two condition bytes stand in the true and the false line.
inline constexpr size_t kTruthConditionOffset = kBottomTrueLine.find('?');
static_assert(kBottomFalseLine.find('?') == kTruthConditionOffset);

}  // namespace kivro::text
