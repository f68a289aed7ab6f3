// Integer comparisons and the logical operators. Each leaves a truth value
// (-1 true, 0 false) set by a conditional mvn/mov pair.
#include "codegen/family_tables.h"
#include "codegen/generators.h"
#include "driver/opcodes.h"
#include "driver/translator.h"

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
void compare_registers(const CompareRow& row) {
  emit("\n\tcmp\tr%d,r%d", below_reg(), top_reg());
  emit_truth_value(row.relation, below_reg());
  drop_top();
}

// Top against a signed 16-bit immediate; the result replaces the top.
void compare_immediate(const CompareRow& row) {
  std::string operand = immediate_operand(read_signed_immediate());
  emit("\n\tcmp\tr%d,%s", top_reg(), operand.c_str());
  emit_truth_value(row.relation, top_reg());
}

// The right value is tested only when the left one is non-zero; the label
// number comes from the counter shared with the other local labels.
void logical_and() {
  int left = below_reg(), top = top_reg();
  int label = take_label();
  emit("\n\ttst\tr%d,r%d", left, left);
  emit("\n\tbeq\t.Lland%d", label);
  emit("\n\ttst\tr%d,r%d", top, top);
  emit_truth_value(kNotEqual, left);
  emit("\n.Lland%d:", label);
  drop_top();
}

// A zero or-result already is the false value, so only the true line follows.
void logical_or() {
  emit("\n\torrs\tr%d,r%d,r%d", below_reg(), below_reg(), top_reg());
  emit_true_line(kNotEqual, below_reg());
  drop_top();
}

void logical_not() {
  emit("\n\ttst\tr%d,r%d", top_reg(), top_reg());
  emit_truth_value(kEqual, top_reg());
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
