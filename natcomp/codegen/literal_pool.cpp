#include "codegen/literal_pool.h"

#include <array>
#include <cstdint>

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
  if (line[1] == '.') {
    if (line.starts_with("\t.ltorg")) {
      pool = {};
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

void place_pool_island_if_needed(Translator& t, bool previous_op_was_test) {
  const LiteralPoolTracker& pool = t.pool;
  if (pool.pending_loads == 0 || previous_op_was_test || t.byte_at(t.cursor) == OP_TEST) return;
  // The op, and when OP_TEST follows it, the test and the op after the test:
  // no island may stand between them.
  OpExtent op = extent_of_op_at(t, t.cursor);
  size_t ahead = op.bound;
  if (t.byte_at(t.cursor + op.length) == OP_TEST) {
    size_t after_test = t.cursor + op.length + 1;
    ahead += kOpBound + extent_of_op_at(t, after_test).bound;
  }
  if (pool.distance + 4 * static_cast<size_t>(pool.pending_loads) + ahead <= kPoolReachLimit) return;
  int label = t.take_label();
  t.emit("\n\tb\t.L%d", label);
  t.emit("\n\t.ltorg");
  t.emit("\n.L%d:", label);
}

}  // namespace kivro
