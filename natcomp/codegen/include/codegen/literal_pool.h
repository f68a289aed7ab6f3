// Literal pools within reach. A "ldr rN,=value" load finds its value in the
// next literal pool (a ".ltorg" line), which must lie at most 4 KiB ahead.
// The translator counts the bytes emitted since the oldest load that no pool
// has served yet and, before an op that could carry that distance out of
// reach, places a pool island: "\tb\t.Ln", "\t.ltorg", ".Ln:".
//
// Islands keep clear of tests, so that the peephole passes decide every test
// as they would without them:
// - none right before a test: the passes fold the lines above it;
// - none between a test and OP_JUMP_IF_ZERO, which reads its flags, or
//   OP_JUMP, whose target may read them;
// - between a test and any other op only when the op before the test left a
//   literal that the op after it (inline data, a long string) would strand.
//   The flags are dead there; the island goes behind that op's label, so the
//   passes see either the label or a line that is no branch, as before.
// The island before the op before a test is sized for that op, the test and
// the op after it, so that it serves every earlier literal.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kivro {

struct Translator;

struct LiteralPoolTracker {
  int pending_loads = 0;  // literal loads since the last pool
  size_t distance = 0;    // bytes from the oldest of them to the current position
  bool after_test = false;  // no code since the last test's line (labels aside)
  // Text offsets of an island just placed behind a test; equal when none.
  size_t island_begin = 0, island_end = 0;
};

// The bytes that count against the reach before the next op: the distance,
// and a pool entry for each pending load.
inline size_t pool_extent(const LiteralPoolTracker& pool) {
  return pool.distance + 4 * static_cast<size_t>(pool.pending_loads);
}

// What one line of output means to the pool accounting. Only lines that
// begin with a tab count: instructions, "\t.word" and "\t.ltorg"; other
// directives and labels take no room in the code.
enum class LineKind : uint8_t {
  kNone,         // a label, an empty line, anything not led by a tab
  kDirective,    // "\t." and neither a pool nor a word: code follows the test no more
  kCode,         // an instruction or a "\t.word": 4 bytes of code
  kLiteralLoad,  // "\tldr\t...,=value": 4 bytes of code and a pool entry
  kPool,         // "\t.ltorg": every pending load is served
};

// A "ldr" line that loads from a literal pool: its operand is ",=" and a value.
constexpr bool names_literal(std::string_view line) {
  for (size_t i = 5; i + 1 < line.size(); ++i)
    if (line[i] == ',' && line[i + 1] == '=') return true;
  return false;
}

// The kind of `line` (without its "\n").
constexpr LineKind line_kind(std::string_view line) {
  if (line.size() < 2 || line[0] != '\t') return LineKind::kNone;
  if (line[1] == '.') {
    if (line.starts_with("\t.ltorg")) return LineKind::kPool;
    return line.starts_with("\t.word") ? LineKind::kCode : LineKind::kDirective;
  }
  return line.starts_with("\tldr\t") && names_literal(line) ? LineKind::kLiteralLoad : LineKind::kCode;
}

// Accounts for one line of kind `kind`.
inline void account(LiteralPoolTracker& pool, LineKind kind) {
  if (kind == LineKind::kCode) {  // most lines
    pool.after_test = false;
    if (pool.pending_loads > 0) pool.distance += 4;
    return;
  }
  if (kind == LineKind::kNone) return;
  pool.after_test = false;
  if (kind == LineKind::kDirective) return;
  if (kind == LineKind::kPool) {
    pool.pending_loads = 0;
    pool.distance = 0;
    return;
  }
  if (pool.pending_loads > 0) pool.distance += 4;
  if (kind == LineKind::kLiteralLoad) {
    if (pool.pending_loads == 0) pool.distance = 4;
    ++pool.pending_loads;
  }
}

// Accounts for text that `emit` just wrote (one or more lines).
void track_emitted_text(LiteralPoolTracker& pool, std::string_view text);

// Called by the walks before translating the op at `t.cursor` while a load
// is pending: places an island there when one is due and may stand there.
void place_pool_island_if_needed(Translator& t);

// Called by the walks after translating op value `op`.
void pool_op_translated(Translator& t, uint8_t op);

// True when the op at image offset `at` may emit no instruction, at most its
// op label (OP_CLEAR_STACK, no-op immediates, empty inline data): the place
// before it is the place before the op after it.
bool emits_no_code(const Translator& t, size_t at);

// The extent of the op at image offset `at`.
struct OpExtent {
  size_t length;  // bytes of the op in the byte-code
  size_t bound;   // most bytes of code, inline words and pool entries it can add
};
OpExtent op_extent_at(const Translator& t, size_t at);

// Largest distance allowed before an op, in bytes: the load's reach from its
// own address (4095 + 8) less a margin for estimates.
inline constexpr size_t kPoolReachLimit = 4103 - 256;

// Upper bound of the code, inline words and pool entries of any op apart
// from its inline bytes; the largest fixed template is well below it.
inline constexpr size_t kOpBound = 96;

}  // namespace kivro
