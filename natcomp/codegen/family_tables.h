// Pieces shared by the table-driven generator families (arithmetic,
// comparisons, floating point): the condition pairs of truth values, the few
// lines several families emit alike, and the expansion of a row table into
// dispatch rows.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <string>
#include <utility>

#include "codegen/generators.h"
#include "codegen/translator.h"
#include "text/assembly_lines.h"

namespace kivro {

// An ARM condition that makes a relation true, and its exact opposite.
struct Condition {
  const char* holds;
  const char* fails;
};

constexpr Condition opposite(Condition c) { return {c.fails, c.holds}; }

// Every relation of the byte-code: three pairs and their opposites.
inline constexpr Condition kEqual{"eq", "ne"};
inline constexpr Condition kNotEqual = opposite(kEqual);
inline constexpr Condition kGreater{"gt", "le"};
inline constexpr Condition kLessOrEqual = opposite(kGreater);
inline constexpr Condition kLess{"lt", "ge"};
inline constexpr Condition kGreaterOrEqual = opposite(kLess);

// r`reg` = -1 when the flags satisfy `c` (the true line alone).
inline void emit_true_line(Translator& t, Condition c, int reg) {
  t.emit("\n" KIVRO_TRUE_LINE("%s", "r%d"), c.holds, reg);
}

// Truth value from the flags: r`reg` = -1 under `c`, 0 under its opposite.
// The true line always comes directly before the false line.
inline void emit_truth_value(Translator& t, Condition c, int reg) {
  emit_true_line(t, c, reg);
  t.emit("\n" KIVRO_FALSE_LINE("%s", "r%d"), c.fails, reg);
}

// Calls a library routine (arguments already in r0/r1), keeping the live
// entries it could change, and moves its r0 result into r`result_reg`.
inline void emit_library_call(Translator& t, const char* routine, int result_reg) {
  emit_call_keeping(t, routine);
  t.emit("\n\tmov\tr%d,r0", result_reg);
}

// Second operand of a data-processing instruction for the constant v: "#0x.."
// when v fits the rotated 8-bit immediate; otherwise v is first loaded into r0
// from the literal pool and the operand is "r0". Only the rotated form counts:
// a value whose complement would fit still goes through the pool.
inline std::string immediate_operand(Translator& t, uint32_t v) {
  if (fits_rotated_imm8(v)) {
    char text[24] = "#0x";
    return std::string(text, put_hex(text + 3, v));
  }
  t.emit("\n\tldr\tr0,=0x%x", v);
  return "r0";
}

// The signed 16-bit immediate of an op, sign-extended to 32 bits.
inline uint32_t read_signed_immediate(Translator& t) { return static_cast<uint32_t>(t.read_s16()); }

// The result of a two-entry op replaces the entry below the top.
inline void drop_top(Translator& t) { ++t.reg_depth; }

// Dispatch rows from a table whose rows start with an `op` member: the
// generator of row i calls expand(t, rows[i]). This lets one routine serve every
// op of a family while each op keeps its own entry in the dispatch table.
template <const auto& kRows, auto kExpand, size_t I>
void expand_row(Translator& t) {
  kExpand(t, kRows[I]);
}

template <const auto& kRows, auto kExpand>
constexpr auto generator_rows() {
  return []<size_t... I>(std::index_sequence<I...>) {
    return std::array<GeneratorRow, sizeof...(I)>{{{kRows[I].op, &expand_row<kRows, kExpand, I>}...}};
  }(std::make_index_sequence<std::size(kRows)>{});
}

// One family list out of several row lists.
template <size_t... N>
constexpr auto join_rows(const std::array<GeneratorRow, N>&... parts) {
  std::array<GeneratorRow, (N + ...)> all{};
  size_t next = 0;
  ((std::copy(parts.begin(), parts.end(), all.begin() + next), next += N), ...);
  return all;
}

}  // namespace kivro
