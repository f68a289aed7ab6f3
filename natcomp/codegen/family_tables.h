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
#include <type_traits>
#include <utility>

#include "codegen/generators.h"
#include "codegen/translator.h"
#include "text/assembly_lines.h"

namespace kivro {

// A relation as the lines that give its truth value: the true line under
// the ARM condition that makes it true, the false line under the opposite
// one. Literal templates, spelt whole.
struct Condition {
  LiteralTemplate true_line;    // "\n" and the true line, for one "r%d"
  LiteralTemplate truth_value;  // "\n" and the true line, "\n" and the false line, one "r%d" each
};

#define KIVRO_CONDITION(holds, fails) \
  Condition { "\n" KIVRO_TRUE_LINE(holds, "r%d"), "\n" KIVRO_TRUE_LINE(holds, "r%d") "\n" KIVRO_FALSE_LINE(fails, "r%d") }

// Every relation of the byte-code: three pairs and their opposites.
inline constexpr Condition kEqual = KIVRO_CONDITION("eq", "ne");
inline constexpr Condition kNotEqual = KIVRO_CONDITION("ne", "eq");
inline constexpr Condition kGreater = KIVRO_CONDITION("gt", "le");
inline constexpr Condition kLessOrEqual = KIVRO_CONDITION("le", "gt");
inline constexpr Condition kLess = KIVRO_CONDITION("lt", "ge");
inline constexpr Condition kGreaterOrEqual = KIVRO_CONDITION("ge", "lt");

#undef KIVRO_CONDITION

// r`reg` = -1 when the flags satisfy `kCondition` (the true line alone).
template <Condition kCondition>
void emit_true_line(Translator& t, int reg) {
  t.emit<kCondition.true_line>(reg);
}

// Truth value from the flags: r`reg` = -1 under `kCondition`, 0 under its
// opposite. The true line always comes directly before the false line.
template <Condition kCondition>
void emit_truth_value(Translator& t, int reg) {
  t.emit<kCondition.truth_value>(reg, reg);
}

// Calls a library routine (arguments already in r0/r1), keeping the live
// entries it could change, and moves its r0 result into r`result_reg`.
inline void emit_library_call(Translator& t, const char* routine, int result_reg) {
  emit_call_keeping(t, routine);
  t.emit<"\n\tmov\tr%d,r0">(result_reg);
}

// The signed 16-bit immediate of an op, sign-extended to 32 bits.
inline uint32_t read_signed_immediate(Translator& t) { return static_cast<uint32_t>(t.read_s16()); }

// The result of a two-entry op replaces the entry below the top.
inline void drop_top(Translator& t) { ++t.reg_depth; }

// Dispatch rows from a table whose rows start with an `op` member: the
// generator of row i calls expand(t, rows[i]). This lets one routine serve every
// op of a family while each op keeps its own entry in the dispatch table.
// `expand` may also be a generic lambda []<Row kRow>(Translator& t),
// which gets the row as a template argument, so that the row's literal
// templates can be template arguments of `emit`.
template <const auto& kRows, auto kExpand, size_t I>
void expand_row(Translator& t) {
  if constexpr (std::is_invocable_v<decltype(kExpand), Translator&, decltype(kRows[I])>)
    kExpand(t, kRows[I]);
  else
    kExpand.template operator()<kRows[I]>(t);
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
