#include "codegen/literal_pool.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <string>

#include "codegen/opcodes.h"
#include "codegen/translator.h"
#include "text/byte_scan.h"

namespace kivro {
namespace {

// Upper bound of the code, inline words and pool entries of any op apart
// from its inline bytes; the largest fixed template is well below it.
constexpr size_t kOpBound = 96;

struct OpExtent {
  size_t length;  // bytes of the op in the byte-code
  size_t bound;   // most bytes of output it can add
};

// Per op value: its length when it has no inline bytes, else 0. Built once:
// the walks size the op ahead before most ops.
const std::array<uint8_t, 256> kFixedLengths = [] {
  std::array<uint8_t, 256> lengths{};
  for (int value = 0; value < 256; ++value) {
    const OpInfo* info = op_info(static_cast<uint8_t>(value));
    size_t length = 1;
    for (const char* c = info ? info->operands : ""; *c && length; ++c)
      length = operand_size(*c) ? length + operand_size(*c) : 0;
    lengths[value] = static_cast<uint8_t>(length);
  }
  return lengths;
}();

OpExtent extent_of_op_at(const Translator& t, size_t at) {
  uint8_t op = t.byte_at(at);
  if (uint8_t fixed = kFixedLengths[op]) return {fixed, kOpBound};
  size_t length = 1;
  size_t inline_bytes = 0;
  for (const char* c = op_info(op)->operands; *c; ++c) {
    if (*c == 'z') {
      size_t n = 0;
      while (at + length + n < t.image_size && t.byte_at(at + length + n) != 0) ++n;
      length += n + 1;
      inline_bytes = n + 1;
    } else if (*c == 'd') {
      inline_bytes = t.byte_at(at + 4) | t.byte_at(at + 5) << 8;
      length += 5 + inline_bytes;
    } else {
      length += operand_size(*c);
    }
  }
  return {length, kOpBound + (inline_bytes + 3) / 4 * 4};
}

// A "ldr" line that loads from a literal pool: its operand is ",=" and a value.
bool names_literal(std::string_view line) {
  for (size_t i = 5; i + 1 < line.size(); ++i)
    if (line[i] == ',' && line[i + 1] == '=') return true;
  return false;
}

void account_line(LiteralPoolTracker& pool, std::string_view line) {
  // Only lines that begin with a tab count: instructions, "\t.word" and
  // "\t.ltorg"; other directives and labels take no room in the code.
  if (line.size() < 2 || line[0] != '\t') return;
  pool.after_test = false;
  if (line[1] == '.') {
    if (line.starts_with("\t.ltorg")) {
      pool.pending_loads = 0;
      pool.distance = 0;
      return;
    }
    if (!line.starts_with("\t.word")) return;
  }
  if (pool.pending_loads > 0) pool.distance += 4;
  if (line[1] != '.' && line.starts_with("\tldr\t") && names_literal(line)) {
    if (pool.pending_loads == 0) pool.distance = 4;
    ++pool.pending_loads;
  }
}

uint32_t u16_at(const Translator& t, size_t at) { return t.byte_at(at) | t.byte_at(at + 1) << 8; }

// Whether an island may stand before the op at `at`.
bool island_may_stand_before(const Translator& t, size_t at, bool after_test) {
  uint8_t op = t.byte_at(at);
  if (op == OP_TEST || emits_no_code(t, at)) return false;
  return !(after_test && (op == OP_JUMP_IF_ZERO || op == OP_JUMP));
}

// Most bytes the ops from `at` on can emit up to the next place where an
// island may stand. When that place is right behind a test, the op after the
// test counts too: the island then goes before the op before the test
// whenever that is enough.
size_t bytes_ahead(const Translator& t, size_t at, bool after_test) {
  for (size_t ahead = 0;;) {
    uint8_t op = t.byte_at(at);
    bool no_code = emits_no_code(t, at);
    OpExtent extent = extent_of_op_at(t, at);
    if (!no_code) ahead += extent.bound;
    // A zero op byte ends a walk; its bound covers an op that may follow it.
    if (op == 0) return ahead;
    at += extent.length;
    if (op == OP_TEST)
      after_test = true;
    else if (!no_code)
      after_test = false;
    if (island_may_stand_before(t, at, after_test)) return after_test ? ahead + extent_of_op_at(t, at).bound : ahead;
  }
}

}  // namespace

void track_emitted_text(LiteralPoolTracker& pool, std::string_view text) {
  for (size_t start = 0; start <= text.size();) {
    size_t end = text::find_byte(text.data(), start, text.size(), '\n');
    if (end > start) account_line(pool, text.substr(start, end - start));
    start = end + 1;
  }
}

void track_emitted_lines(LiteralPoolTracker& pool, std::string_view text, std::span<const uint16_t> line_ends) {
  size_t start = 0;
  for (uint16_t end : line_ends) {
    if (end > start) account_line(pool, text.substr(start, end - start));
    start = end + 1u;
  }
  if (text.size() > start) account_line(pool, text.substr(start));
}

bool emits_no_code(const Translator& t, size_t at) {
  switch (t.byte_at(at)) {
    case OP_CLEAR_STACK: return true;
    case OP_MUL_IMM: return u16_at(t, at + 1) == 1;
    case OP_SHL_IMM:
    case OP_SHR_IMM: return u16_at(t, at + 1) == 0;
    case OP_COPY_INLINE_DATA: return u16_at(t, at + 4) == 0;
    default: return false;
  }
}

size_t op_output_bound(const Translator& t, size_t at) { return extent_of_op_at(t, at).bound; }

void place_pool_island_if_needed(Translator& t) {
  LiteralPoolTracker& pool = t.pool;
  if (pool.pending_loads == 0 || !island_may_stand_before(t, t.cursor, pool.after_test)) return;
  size_t ahead = bytes_ahead(t, t.cursor, pool.after_test);
  if (pool.distance + 4 * static_cast<size_t>(pool.pending_loads) + ahead <= kPoolReachLimit) return;
  bool behind_test = pool.after_test;
  size_t begin = t.text.size();
  int label = t.take_label();
  t.emit("\n\tb\t.L%d", label);
  t.emit("\n\t.ltorg");
  t.emit("\n.L%d:", label);
  if (behind_test) {
    pool.island_begin = begin;
    pool.island_end = t.text.size();
  }
}

void pool_op_translated(Translator& t, uint8_t op) {
  LiteralPoolTracker& pool = t.pool;
  if (op == OP_TEST) pool.after_test = true;
  if (pool.island_begin == pool.island_end) return;
  // An island behind a test goes behind the label of the op it stands before.
  if (t.notes_op_labels) {
    OpLabelSites& sites = t.op_label_sites;
    if (!sites.empty() && sites.end_position() == pool.island_end && sites.last_offset() == t.op_offset)
      sites.move_last_to(pool.island_begin);
  } else {
    std::string& text = t.text;
    char buffer[24];
    std::string_view label = op_label_line(buffer, t.op_offset);
    if (text.compare(pool.island_end, label.size(), label) == 0)
      std::rotate(text.begin() + static_cast<long>(pool.island_begin), text.begin() + static_cast<long>(pool.island_end),
                  text.begin() + static_cast<long>(pool.island_end + label.size()));
  }
  pool.island_begin = pool.island_end = 0;
}

}  // namespace kivro
