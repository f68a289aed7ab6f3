// Single-precision floating point through the libgcc soft-float routines,
// and the bit operations that narrow or clear the top value.
#include "codegen/generators.h"
#include "opcodes/opcodes.h"
#include "codegen/translator.h"
#include "family_tables.h"

namespace kivro {
namespace {

// How an op's operands reach the routine (first argument r0, second r1), and
// which register takes the result. l = r(d+2), the left value; t = r(d+1), the top.
enum class Pass {
  kTop,              // r0 = t; result to t
  kZeroMinusTop,     // r0 = +0.0, r1 = t; result to t
  kFloats,           // r0 = l, r1 = t
  kFloatInt,         // r0 = l, r1 = float(t)
  kConvertedTopLeft, // r0 = float(t), r1 = l (the addition only)
  kIntFloat,         // r0 = float(l), r1 = t
};

constexpr const char* kIntToFloat = "__floatsisf";

// Emits the argument moves and conversion of `pass`; returns the result register.
int pass_operands(Translator& t, Pass pass) {
  int left = t.below_reg(), top = t.top_reg();
  switch (pass) {
    case Pass::kTop:
      t.emit<"\n\tmov\tr0,r%d">(top);
      return top;
    case Pass::kZeroMinusTop:
      t.emit<"\n\tmov\tr0,#0">();
      t.emit<"\n\tmov\tr1,r%d">(top);
      return top;
    case Pass::kFloats:
      t.emit<"\n\tmov\tr0,r%d">(left);
      t.emit<"\n\tmov\tr1,r%d">(top);
      break;
    case Pass::kFloatInt:
      t.emit<"\n\tmov\tr0,r%d">(top);
      emit_call_keeping(t, kIntToFloat, reg_bit(left));
      t.emit<"\n\tmov\tr1,r0">();
      t.emit<"\n\tmov\tr0,r%d">(left);
      break;
    case Pass::kConvertedTopLeft:
      t.emit<"\n\tmov\tr0,r%d">(top);
      emit_call_keeping(t, kIntToFloat, reg_bit(left));
      t.emit<"\n\tmov\tr1,r%d">(left);
      break;
    case Pass::kIntFloat:
      t.emit<"\n\tmov\tr0,r%d">(left);
      emit_call_keeping(t, kIntToFloat, reg_bit(top));
      t.emit<"\n\tmov\tr1,r%d">(top);
      break;
  }
  return left;
}

bool consumes_two(Pass pass) { return pass != Pass::kTop && pass != Pass::kZeroMinusTop; }

struct FloatRow {
  uint8_t op;
  Pass pass;
  const char* routine;
};

constexpr FloatRow kFloatOps[] = {
    {OP_INT_TO_FLOAT, Pass::kTop, "__floatsisf"},
    {OP_FLOAT_TO_INT, Pass::kTop, "__fixsfsi"},
    {OP_FADD, Pass::kFloats, "__addsf3"},
    {OP_FSUB, Pass::kFloats, "__subsf3"},
    {OP_FMUL, Pass::kFloats, "__mulsf3"},
    {OP_FDIV, Pass::kFloats, "__divsf3"},
    {OP_FADD_FLOAT_INT, Pass::kConvertedTopLeft, "__addsf3"},
    {OP_FSUB_FLOAT_INT, Pass::kFloatInt, "__subsf3"},
    {OP_FMUL_FLOAT_INT, Pass::kFloatInt, "__mulsf3"},
    {OP_FDIV_FLOAT_INT, Pass::kFloatInt, "__divsf3"},
    {OP_FADD_INT_FLOAT, Pass::kIntFloat, "__addsf3"},
    {OP_FSUB_INT_FLOAT, Pass::kIntFloat, "__subsf3"},
    {OP_FMUL_INT_FLOAT, Pass::kIntFloat, "__mulsf3"},
    {OP_FDIV_INT_FLOAT, Pass::kIntFloat, "__divsf3"},
    {OP_FNEG, Pass::kZeroMinusTop, "__subsf3"},  // +0.0 minus the top, not a sign flip
};

void float_op(Translator& t, const FloatRow& row) {
  emit_library_call(t, row.routine, pass_operands(t, row.pass));
  if (consumes_two(row.pass)) drop_top(t);
}

// Float comparisons: the routine's r0 answer against 0 under the relation
// itself gives the truth value, which replaces the left value.
struct FloatCompareRow {
  uint8_t op;
  const char* routine;
  void (*truth_value)(Translator&, int);  // emit_truth_value of the relation
};

constexpr FloatCompareRow kFloatCompares[] = {
    {OP_FCMP_LT, "__ltsf2", emit_truth_value<kLess>},
    {OP_FCMP_GT, "__gtsf2", emit_truth_value<kGreater>},
    {OP_FCMP_EQ, "__eqsf2", emit_truth_value<kEqual>},
    {OP_FCMP_NE, "__nesf2", emit_truth_value<kNotEqual>},
    {OP_FCMP_LE, "__lesf2", emit_truth_value<kLessOrEqual>},
    {OP_FCMP_GE, "__gesf2", emit_truth_value<kGreaterOrEqual>},
};

void float_compare(Translator& t, const FloatCompareRow& row) {
  int left = pass_operands(t, Pass::kFloats);
  emit_call_keeping(t, row.routine);
  t.emit<"\n\tcmp\tr0,#0">();
  row.truth_value(t, left);
  drop_top(t);
}

// One instruction with a mask on the top: "<mnemonic>\tt,t,#<mask>".
struct MaskRow {
  uint8_t op;
  LiteralTemplate line;  // t, t
};

constexpr MaskRow kMaskOps[] = {
    {OP_FABS, "\n\tbic\tr%d,r%d,#0x80000000"},  // clear the sign bit
    {OP_NARROW_BYTE, "\n\tand\tr%d,r%d,#0xff"},  // keep the unsigned low byte
};

constexpr auto mask_op = []<MaskRow kRow>(Translator& t) { t.emit<kRow.line>(t.top_reg(), t.top_reg()); };

// The low halfword sign-extended: store the word to the scratch word and load
// back its first halfword (little-endian) as signed.
void narrow_short(Translator& t) {
  t.emit<"\n\tstr\tr%d," KIVRO_SCRATCH_WORD>(t.top_reg());
  t.emit<"\n\tldrsh\tr%d," KIVRO_SCRATCH_WORD>(t.top_reg());
}

constexpr std::array<GeneratorRow, 1> kNarrowShort{{{OP_NARROW_SHORT, narrow_short}}};

constexpr auto kGenerators =
    join_rows(generator_rows<kFloatOps, float_op>(), generator_rows<kFloatCompares, float_compare>(),
              generator_rows<kMaskOps, mask_op>(), kNarrowShort);

}  // namespace

std::span<const GeneratorRow> float_generators() { return kGenerators; }

}  // namespace kivro
