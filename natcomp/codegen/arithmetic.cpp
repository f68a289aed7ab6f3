// Integer arithmetic, bitwise operations and shifts on the evaluation
// registers. Division and remainder call the libgcc routines.
#include "codegen/generators.h"
#include "codegen/opcodes.h"
#include "codegen/translator.h"
#include "family_tables.h"

namespace kivro {
namespace {

// Register order of a two-entry op's line (l = r(d+2), the left value; t = r(d+1), the top).
enum class Shape {
  kLeftLeftTop,  // "<mnemonic>\tl,l,t"
  kLeftTopLeft,  // "<mnemonic>\tl,t,l": mul wants its destination apart from the first source
  kShiftByTop,   // "mov\tl,l,<mnemonic> t"
};

struct BinaryRow {
  uint8_t op;
  const char* mnemonic;
  Shape shape;
};

constexpr BinaryRow kBinaryOps[] = {
    {OP_ADD, "add", Shape::kLeftLeftTop}, {OP_SUB, "sub", Shape::kLeftLeftTop},
    {OP_MUL, "mul", Shape::kLeftTopLeft}, {OP_AND, "and", Shape::kLeftLeftTop},
    {OP_OR, "orr", Shape::kLeftLeftTop},  {OP_XOR, "eor", Shape::kLeftLeftTop},
    {OP_SHL, "lsl", Shape::kShiftByTop},  {OP_SHR, "lsr", Shape::kShiftByTop},
};

void binary_op(Translator& t, const BinaryRow& row) {
  int left = t.below_reg(), top = t.top_reg();
  switch (row.shape) {
    case Shape::kLeftLeftTop: t.emit("\n\t%s\tr%d,r%d,r%d", row.mnemonic, left, left, top); break;
    case Shape::kLeftTopLeft: t.emit("\n\t%s\tr%d,r%d,r%d", row.mnemonic, left, top, left); break;
    case Shape::kShiftByTop: t.emit("\n\tmov\tr%d,r%d,%s r%d", left, left, row.mnemonic, top); break;
  }
  drop_top(t);
}

// The top replaced in place: "<mnemonic>\tt,t<tail>".
struct UnaryRow {
  uint8_t op;
  const char* mnemonic;
  const char* tail;
};

constexpr UnaryRow kUnaryOps[] = {
    {OP_NEG, "rsb", ",#0"},  // 0 minus the top
    {OP_NOT, "mvn", ""},
};

void unary_op(Translator& t, const UnaryRow& row) { t.emit("\n\t%s\tr%d,r%d%s", row.mnemonic, t.top_reg(), t.top_reg(), row.tail); }

// Immediate forms of add and subtract: "<mnemonic>\tt,t,<operand>".
struct ImmediateRow {
  uint8_t op;
  const char* mnemonic;
};

constexpr ImmediateRow kImmediateOps[] = {{OP_ADD_IMM, "add"}, {OP_SUB_IMM, "sub"}};

void immediate_op(Translator& t, const ImmediateRow& row) {
  std::string operand = immediate_operand(t, read_signed_immediate(t));
  t.emit("\n\t%s\tr%d,r%d,%s", row.mnemonic, t.top_reg(), t.top_reg(), operand.c_str());
}

// Shifts by an unsigned count: 0 is a no-op, 32 or more clears the register.
constexpr ImmediateRow kShiftOps[] = {{OP_SHL_IMM, "lsl"}, {OP_SHR_IMM, "lsr"}};

void shift_op(Translator& t, const ImmediateRow& row) {
  uint32_t count = t.read_u16();
  if (count >= 32)
    t.emit("\n\tmov\tr%d,#0", t.top_reg());
  else if (count > 0)
    t.emit("\n\tmov\tr%d,r%d,%s #%d", t.top_reg(), t.top_reg(), row.mnemonic, static_cast<int>(count));
}

// OP_MUL_IMM: no fit test; 1 leaves the top alone, 0 clears it, anything else
// is multiplied from the literal pool.
void multiply_immediate(Translator& t) {
  uint32_t v = read_signed_immediate(t);
  if (v == 1) return;
  if (v == 0) {
    t.emit("\n\tmov\tr%d,#0", t.top_reg());
  } else {
    t.emit("\n\tldr\tr0,=0x%x", v);
    t.emit("\n\tmul\tr%d,r0,r%d", t.top_reg(), t.top_reg());
  }
}

// Division and remainder: dividend in r0, divisor in r1, result in r0.
struct DivisionRow {
  uint8_t op;
  const char* routine;
};

constexpr DivisionRow kDivisions[] = {{OP_DIV, "__divsi3"}, {OP_MOD, "__modsi3"}};
constexpr DivisionRow kImmediateDivisions[] = {{OP_DIV_IMM, "__divsi3"}, {OP_MOD_IMM, "__modsi3"}};

void divide_registers(Translator& t, const DivisionRow& row) {
  t.emit("\n\tmov\tr0,r%d", t.below_reg());
  t.emit("\n\tmov\tr1,r%d", t.top_reg());
  emit_library_call(t, row.routine, t.below_reg());
  drop_top(t);
}

// The divisor goes to r1 first, then the top to r0 -- except when the top is
// r1 itself, which must be read before the divisor overwrites it.
void divide_by_immediate(Translator& t, const DivisionRow& row) {
  uint32_t v = read_signed_immediate(t);
  bool top_in_r1 = t.top_reg() == 1;
  if (top_in_r1) t.emit("\n\tmov\tr0,r1");
  if (fits_rotated_imm8(v))
    t.emit("\n\tmov\tr1,#0x%x", v);
  else
    t.emit("\n\tldr\tr1,=0x%x", v);
  if (!top_in_r1) t.emit("\n\tmov\tr0,r%d", t.top_reg());
  emit_library_call(t, row.routine, t.top_reg());
}

constexpr std::array<GeneratorRow, 1> kMultiplyImmediate{{{OP_MUL_IMM, multiply_immediate}}};

constexpr auto kGenerators =
    join_rows(generator_rows<kBinaryOps, binary_op>(), generator_rows<kUnaryOps, unary_op>(),
              generator_rows<kImmediateOps, immediate_op>(), generator_rows<kShiftOps, shift_op>(),
              generator_rows<kDivisions, divide_registers>(),
              generator_rows<kImmediateDivisions, divide_by_immediate>(), kMultiplyImmediate);

}  // namespace

std::span<const GeneratorRow> arithmetic_generators() { return kGenerators; }

}  // namespace kivro
