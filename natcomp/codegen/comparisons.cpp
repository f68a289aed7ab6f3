// Integer comparisons and the logical operators. Each leaves a truth value
// (-1 true, 0 false) set by a conditional mvn/mov pair.
#include "codegen/generators.h"
#include "opcodes/opcodes.h"
#include "codegen/translator.h"
#include "family_tables.h"

namespace kivro {
namespace {

struct CompareRow {
  uint8_t op;
  Condition relation;  // left against top, or top against the immediate
};

// The two families bind op values to relations in different orders.
constexpr CompareRow kRegisterCompares[] = {
    {OP_CMP_EQ, kEqual},        {OP_CMP_NE, kNotEqual}, {OP_CMP_LE, kLessOrEqual},
    {OP_CMP_GE, kGreaterOrEqual}, {OP_CMP_GT, kGreater},  {OP_CMP_LT, kLess},
};

constexpr CompareRow kImmediateCompares[] = {
    {OP_CMP_EQ_IMM, kEqual}, {OP_CMP_NE_IMM, kNotEqual},       {OP_CMP_GT_IMM, kGreater},
    {OP_CMP_LT_IMM, kLess},  {OP_CMP_GE_IMM, kGreaterOrEqual}, {OP_CMP_LE_IMM, kLessOrEqual},
};

// Left against top; the result replaces the left value.
constexpr auto compare_registers = []<CompareRow kRow>(Translator& t) {
  t.emit<"\n\tcmp\tr%d,r%d">(t.below_reg(), t.top_reg());
  emit_truth_value<kRow.relation>(t, t.below_reg());
  drop_top(t);
};

// Top against a signed 16-bit immediate; the result replaces the top. Only
// the rotated form is an immediate: a value whose complement would fit still
// goes through the literal pool into r0.
constexpr auto compare_immediate = []<CompareRow kRow>(Translator& t) {
  uint32_t v = read_signed_immediate(t);
  if (fits_rotated_imm8(v))
    t.emit<"\n\tcmp\tr%d,#0x%x">(t.top_reg(), v);
  else
    t.emit<"\n\tldr\tr0,=0x%x\n\tcmp\tr%d,r0">(v, t.top_reg());
  emit_truth_value<kRow.relation>(t, t.top_reg());
};

// The right value is tested only when the left one is non-zero; the label
// number comes from the counter shared with the other local labels.
void logical_and(Translator& t) {
  int left = t.below_reg(), top = t.top_reg();
  int label = t.take_label();
  t.emit<"\n\ttst\tr%d,r%d">(left, left);
  t.emit<"\n\tbeq\t" KIVRO_LOGICAL_AND_LABEL "%d">(label);
  t.emit<"\n\ttst\tr%d,r%d">(top, top);
  emit_truth_value<kNotEqual>(t, left);
  t.emit<"\n" KIVRO_LOGICAL_AND_LABEL "%d:">(label);
  drop_top(t);
}

// A zero or-result already is the false value, so only the true line follows.
void logical_or(Translator& t) {
  t.emit<"\n" KIVRO_LOGICAL_OR_LINE("r%d") "r%d,r%d">(t.below_reg(), t.below_reg(), t.top_reg());
  emit_true_line<kNotEqual>(t, t.below_reg());
  drop_top(t);
}

void logical_not(Translator& t) {
  t.emit<"\n\ttst\tr%d,r%d">(t.top_reg(), t.top_reg());
  emit_truth_value<kEqual>(t, t.top_reg());
}

constexpr std::array<GeneratorRow, 3> kLogicalOps{{
    {OP_LOGICAL_AND, logical_and},
    {OP_LOGICAL_OR, logical_or},
    {OP_LOGICAL_NOT, logical_not},
}};

constexpr auto kGenerators = join_rows(generator_rows<kRegisterCompares, compare_registers>(),
                                       generator_rows<kImmediateCompares, compare_immediate>(), kLogicalOps);

}  // namespace

std::span<const GeneratorRow> comparison_generators() { return kGenerators; }

}  // namespace kivro
