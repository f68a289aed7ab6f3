/*
 * Turns the layout letters of an op into the kinds and number ranges of its written operands, and
 * formats such ranges as text. The letters are walked in order, each giving one operand except d,
 * which gives two. The op itself matters only for h, where the shift counts have their own range.
 */
#include "opcodes/operands.h"

#include <cstdio>

namespace kivro {
namespace {

constexpr int64_t kMax24 = 0xffffff;

OperandKind kind_of(char layout, const OpInfo& op) {
  switch (layout) {
    case 'b': return {OperandKind::number, "byte", 0, 0xff};
    case 'h':
      // The shift counts are read unsigned; every other half is sign-extended.
      if (op.value == OP_SHL_IMM || op.value == OP_SHR_IMM) return {OperandKind::number, "unsigned half", 0, 0xffff};
      return {OperandKind::number, "signed half", -0x8000, 0x7fff};
    // The range joins the signed and unsigned readings of 32 bits, so -1 and 0xffffffff both fit.
    case 'w': return {OperandKind::number, "word", -0x80000000ll, 0xffffffffll, true};
    case 'a': return {OperandKind::number, "24-bit", 0, kMax24};
    case 't': return {OperandKind::target, "target", 0, kMax24};
    case 'f': return {OperandKind::number, "frame size", 0, kMax24};
    case 'z': return {OperandKind::string, "string", 0, 0};
    default: return {OperandKind::number, "?", 0, 0};
  }
}

}  // namespace

std::vector<OperandKind> operand_kinds(const OpInfo& op) {
  std::vector<OperandKind> kinds;
  for (const char* layout = op.operands; *layout; ++layout) {
    if (*layout == 'd') {
      kinds.push_back({OperandKind::number, "24-bit", 0, kMax24});
      kinds.push_back({OperandKind::data, "data", 0, 0xffff});
    } else {
      kinds.push_back(kind_of(*layout, op));
    }
  }
  return kinds;
}

std::string range_text(int64_t low, int64_t high) {
  auto text = [](int64_t v) {
    char buffer[32];
    // Negative numbers fail this test and stay decimal: the range of a word reads "-2147483648 to
    // 0xffffffff".
    if (v >= 0x10000)
      std::snprintf(buffer, sizeof buffer, "0x%llx", static_cast<unsigned long long>(v));
    else
      std::snprintf(buffer, sizeof buffer, "%lld", static_cast<long long>(v));
    return std::string(buffer);
  };
  return text(low) + " to " + text(high);
}

}  // namespace kivro
