// Integer arithmetic, bitwise operations and shifts on the evaluation
// registers. Division and remainder call the libgcc routines.
#include "codegen/generators.h"
#include "opcodes/opcodes.h"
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
  LiteralTemplate line;  // the template of the shape with the mnemonic in it
  Shape shape;
};

#define KIVRO_BINARY(op, mnemonic, shape) \
  BinaryRow { op, "\n\t" mnemonic "\tr%d,r%d,r%d", shape }
#define KIVRO_SHIFT(op, mnemonic) \
  BinaryRow { op, "\n\tmov\tr%d,r%d," mnemonic " r%d", Shape::kShiftByTop }
constexpr BinaryRow kBinaryOps[] = {
    KIVRO_BINARY(OP_ADD, "add", Shape::kLeftLeftTop), KIVRO_BINARY(OP_SUB, "sub", Shape::kLeftLeftTop),
    KIVRO_BINARY(OP_MUL, "mul", Shape::kLeftTopLeft), KIVRO_BINARY(OP_AND, "and", Shape::kLeftLeftTop),
    KIVRO_BINARY(OP_OR, "orr", Shape::kLeftLeftTop),  KIVRO_BINARY(OP_XOR, "eor", Shape::kLeftLeftTop),
    KIVRO_SHIFT(OP_SHL, "lsl"),                       KIVRO_SHIFT(OP_SHR, "lsr"),
};
#undef KIVRO_SHIFT
#undef KIVRO_BINARY

constexpr auto binary_op = []<BinaryRow kRow>(Translator& t) {
  int left = t.below_reg(), top = t.top_reg();
  if constexpr (kRow.shape == Shape::kLeftTopLeft)
    t.emit<kRow.line>(left, top, left);
  else
    t.emit<kRow.line>(left, left, top);
  drop_top(t);
};

// The top replaced in place: "<mnemonic>\tt,t<tail>".
struct UnaryRow {
  uint8_t op;
  LiteralTemplate line;
};

constexpr UnaryRow kUnaryOps[] = {
    {OP_NEG, "\n\trsb\tr%d,r%d,#0"},  // 0 minus the top
    {OP_NOT, "\n\tmvn\tr%d,r%d"},
};

constexpr auto unary_op = []<UnaryRow kRow>(Translator& t) { t.emit<kRow.line>(t.top_reg(), t.top_reg()); };

// Immediate forms of add and subtract: "<mnemonic>\tt,t,<operand>", the
// operand "#0x.." when the value fits the rotated 8-bit immediate, else r0
// loaded from the literal pool. Only the rotated form counts: a value whose
// complement would fit still goes through the pool.
struct ImmediateFormRow {
  uint8_t op;
  LiteralTemplate with_immediate;  // t, t, the value
  LiteralTemplate with_literal;    // the value, t, t
};

#define KIVRO_IMMEDIATE_FORM(op, mnemonic) \
  ImmediateFormRow { op, "\n\t" mnemonic "\tr%d,r%d,#0x%x", "\n\tldr\tr0,=0x%x\n\t" mnemonic "\tr%d,r%d,r0" }
constexpr ImmediateFormRow kImmediateOps[] = {KIVRO_IMMEDIATE_FORM(OP_ADD_IMM, "add"),
                                              KIVRO_IMMEDIATE_FORM(OP_SUB_IMM, "sub")};
#undef KIVRO_IMMEDIATE_FORM

constexpr auto immediate_op = []<ImmediateFormRow kRow>(Translator& t) {
  uint32_t v = read_signed_immediate(t);
  int top = t.top_reg();
  if (fits_rotated_imm8(v))
    t.emit<kRow.with_immediate>(top, top, v);
  else
    t.emit<kRow.with_literal>(v, top, top);
};

// Shifts by an unsigned count: 0 is a no-op, 32 or more clears the register.
struct ShiftRow {
  uint8_t op;
  LiteralTemplate line;  // "mov\tt,t,<mnemonic> #<count>"
};

constexpr ShiftRow kShiftOps[] = {{OP_SHL_IMM, "\n\tmov\tr%d,r%d,lsl #%d"}, {OP_SHR_IMM, "\n\tmov\tr%d,r%d,lsr #%d"}};

constexpr auto shift_op = []<ShiftRow kRow>(Translator& t) {
  uint32_t count = t.read_u16();
  if (count >= 32)
    t.emit<"\n\tmov\tr%d,#0">(t.top_reg());
  else if (count > 0)
    t.emit<kRow.line>(t.top_reg(), t.top_reg(), static_cast<int>(count));
};

// OP_MUL_IMM: no fit test; 1 leaves the top alone, 0 clears it, anything else
// is multiplied from the literal pool.
void multiply_immediate(Translator& t) {
  uint32_t v = read_signed_immediate(t);
  if (v == 1) return;
  if (v == 0) {
    t.emit<"\n\tmov\tr%d,#0">(t.top_reg());
  } else {
    t.emit<"\n\tldr\tr0,=0x%x\n\tmul\tr%d,r0,r%d">(v, t.top_reg(), t.top_reg());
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
  t.emit<"\n\tmov\tr0,r%d\n\tmov\tr1,r%d">(t.below_reg(), t.top_reg());
  emit_library_call(t, row.routine, t.below_reg());
  drop_top(t);
}

// The divisor goes to r1 first, then the top to r0 -- except when the top is
// r1 itself, which must be read before the divisor overwrites it.
void divide_by_immediate(Translator& t, const DivisionRow& row) {
  uint32_t v = read_signed_immediate(t);
  bool top_in_r1 = t.top_reg() == 1;
  if (top_in_r1) t.emit<"\n\tmov\tr0,r1">();
  if (fits_rotated_imm8(v))
    t.emit<"\n\tmov\tr1,#0x%x">(v);
  else
    t.emit<"\n\tldr\tr1,=0x%x">(v);
  if (!top_in_r1) t.emit<"\n\tmov\tr0,r%d">(t.top_reg());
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
