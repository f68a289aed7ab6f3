#include "codegen/literal_pool.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <string>

#include "opcodes/opcodes.h"
#include "codegen/translator.h"
#include "text/byte_scan.h"

namespace kivro {
namespace {

// What the walks know of an op value before reading its operands.
enum : uint8_t {
  kTestOp = 1,         // OP_TEST: no island stands before it
  kBranch = 2,         // OP_JUMP_IF_ZERO, OP_JUMP: no island stands before them right after a test
  kMayEmitNoCode = 4,  // emits no code, or does for some operands (see no_code_at)
};
const std::array<uint8_t, 256> kOpClasses = [] {
  std::array<uint8_t, 256> classes{};
  for (int value = 0; value < 256; ++value) {
    uint8_t& c = classes[value];
    if (value == OP_TEST) c |= kTestOp;
    if (value == OP_JUMP_IF_ZERO || value == OP_JUMP) c |= kBranch;
    if (value == OP_CLEAR_STACK || value == OP_MUL_IMM || value == OP_SHL_IMM || value == OP_SHR_IMM ||
        value == OP_COPY_INLINE_DATA)
      c |= kMayEmitNoCode;
  }
  return classes;
}();

}  // namespace

namespace {

// The extent of an op with inline bytes.
OpExtent extent_of_inline_op_at(const Translator& t, size_t at) {
  uint8_t op = t.byte_at(at);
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

inline OpExtent extent_of_op_at(const Translator& t, size_t at) {
  if (uint8_t fixed = kFixedOpLengths[t.byte_at(at)]) return {fixed, kOpBound};
  return extent_of_inline_op_at(t, at);
}

}  // namespace

namespace {

uint32_t u16_at(const Translator& t, size_t at) { return t.byte_at(at) | t.byte_at(at + 1) << 8; }

// emits_no_code, inline for the walks: they ask before most ops.
inline bool no_code_at(const Translator& t, size_t at) {
  uint8_t op = t.byte_at(at);
  if (!(kOpClasses[op] & kMayEmitNoCode)) return false;
  switch (op) {
    case OP_CLEAR_STACK: return true;
    case OP_MUL_IMM: return u16_at(t, at + 1) == 1;
    case OP_SHL_IMM:
    case OP_SHR_IMM: return u16_at(t, at + 1) == 0;
    case OP_COPY_INLINE_DATA: return u16_at(t, at + 4) == 0;
    default: return false;
  }
}

// Whether an island may stand before the op at `at`.
bool island_may_stand_before(const Translator& t, size_t at, bool after_test) {
  uint8_t c = kOpClasses[t.byte_at(at)];
  if ((c & kTestOp) || ((c & kMayEmitNoCode) && no_code_at(t, at))) return false;
  return !(after_test && (c & kBranch));
}

// Most bytes the ops from `at` on can emit up to the next place where an
// island may stand. When that place is right behind a test, the op after the
// test counts too: the island then goes before the op before the test
// whenever that is enough.
size_t bytes_ahead(const Translator& t, size_t at, bool after_test) {
  for (size_t ahead = 0;;) {
    uint8_t op = t.byte_at(at);
    bool no_code = no_code_at(t, at);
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
    if (end > start) account(pool, line_kind(text.substr(start, end - start)));
    start = end + 1;
  }
}

bool emits_no_code(const Translator& t, size_t at) { return no_code_at(t, at); }

OpExtent op_extent_at(const Translator& t, size_t at) { return extent_of_op_at(t, at); }

namespace {

// Whether an island is due before the op at `t.cursor`.
bool island_due(const Translator& t) {
  const LiteralPoolTracker& pool = t.pool;
  if (!island_may_stand_before(t, t.cursor, pool.after_test)) return false;
  return pool_extent(pool) + bytes_ahead(t, t.cursor, pool.after_test) > kPoolReachLimit;
}

}  // namespace

void place_pool_island_if_needed(Translator& t) {
  LiteralPoolTracker& pool = t.pool;
  if (!island_due(t)) return;
  bool behind_test = pool.after_test;
  size_t begin = t.text_end;
  int label = t.take_label();
  t.emit<"\n\tb\t.L%d">(label);
  t.emit<"\n\t.ltorg">();
  t.emit<"\n.L%d:">(label);
  if (behind_test) {
    pool.island_begin = begin;
    pool.island_end = t.text_end;
  }
}

namespace {

// An island behind a test goes behind the label of the op it stands before.
__attribute__((noinline)) void move_island_behind_label(Translator& t) {
  LiteralPoolTracker& pool = t.pool;
  if (t.omitted_at == pool.island_end && t.omitted_offset == t.op_offset) {
    t.omitted_at = pool.island_begin;  // the label left out stands before the island
  } else {
    std::string& text = t.text;
    char buffer[24];
    std::string_view label = op_label_line(buffer, t.op_offset);
    if (pool.island_end + label.size() <= t.text_end && text.compare(pool.island_end, label.size(), label) == 0)
      std::rotate(text.begin() + static_cast<long>(pool.island_begin), text.begin() + static_cast<long>(pool.island_end),
                  text.begin() + static_cast<long>(pool.island_end + label.size()));
  }
  pool.island_begin = pool.island_end = 0;
}

}  // namespace

void pool_op_translated(Translator& t, uint8_t op) {
  if (op == OP_TEST) t.pool.after_test = true;
  if (t.pool.island_begin != t.pool.island_end) move_island_behind_label(t);
}

}  // namespace kivro
