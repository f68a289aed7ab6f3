// Constants and inline data: immediate pushes, inline strings, inline data
// copies through memcpy, and the frame-top set-up.
#include "codegen/generators.h"
#include "opcodes/opcodes.h"
#include "codegen/translator.h"
#include "text/assembly_lines.h"

namespace kivro {
namespace {

// Pushes v into r(d): "mov" when the value or its complement is an immediate
// (the assembler writes the complementing move), else a literal-pool load.
void push_constant(Translator& t, uint32_t v) {
  if (fits_mov_imm(v))
    t.emit<"\n\tmov\tr%d,#0x%x">(t.reg_depth, v);
  else
    t.emit<"\n\tldr\tr%d,=0x%x">(t.reg_depth, v);
  --t.reg_depth;
}

// Emits `word_count` ".word" lines, each the little-endian value of the four
// image bytes at `start` + 4i. The last word takes whatever image bytes follow
// the run (zero past the end of the file).
void emit_inline_words(Translator& t, size_t start, size_t word_count) {
  for (size_t i = 0; i < word_count; ++i) t.emit<"\n\t.word\t0x%x">(t.word_at(start + 4 * i));
}

// OP_PUSH_BYTE b. Every byte fits an immediate, so this is always "mov".
void generate_push_byte(Translator& t) {
  t.emit_op_label();
  push_constant(t, t.read_u8());
}

// OP_PUSH_HALF v: sign-extended to 32 bits.
void generate_push_half(Translator& t) {
  t.emit_op_label();
  push_constant(t, static_cast<uint32_t>(t.read_s16()));
}

// OP_PUSH_WORD v.
void generate_push_word(Translator& t) {
  t.emit_op_label();
  push_constant(t, t.read_u32());
}

// OP_PUSH_STRING chars 0: the string's words stand in the code behind a branch;
// pc (the "sub" plus 8) names its first word, minus r9 its VM address.
void generate_push_string(Translator& t) {
  t.emit_op_label();
  size_t length = 0;
  while (t.byte_at(t.cursor + length) != 0) ++length;
  int after = t.take_label();
  t.emit<"\n\tsub\tr%d,pc,r9">(t.reg_depth);
  t.emit<"\n\tb\t.L%d">(after);
  emit_inline_words(t, t.cursor, length / 4 + 1);
  t.cursor += length + 1;
  t.emit<"\n.L%d:">(after);
  --t.reg_depth;
}

// OP_COPY_INLINE_DATA address count bytes: memcpy(r9 + address, data, count).
// Address and count that need a literal get plain words behind label `first`
// (address first), then the data follows.
void generate_copy_inline_data(Translator& t) {
  t.emit_op_label();
  uint32_t address = t.read_u24();
  uint32_t count = t.read_u16();
  if (count == 0) return;
  int first = t.take_label();
  int after = t.take_label();
  // memcpy may change r0..r3: live entries there are saved around the whole copy.
  unsigned kept = registers_kept_across_call(t);
  emit_save_registers(t, kept);
  int literal_bytes = 0;
  bool address_literal = !fits_mov_imm(address);
  if (address_literal) {
    t.emit<"\n\tldr\tr0,.L%d">(first);
    literal_bytes += 4;
  } else {
    t.emit<"\n\tmov\tr0,#0x%x">(address);
  }
  t.emit<"\n\tadd\tr0,r0,r9">();
  bool count_literal = !fits_mov_imm(count);
  if (count_literal) {
    t.emit<"\n\tldr\tr2,.L%d+%d">(first, literal_bytes);
    literal_bytes += 4;
  } else {
    t.emit<"\n\tmov\tr2,#0x%x">(count);
  }
  // The source is pc-relative: pc reads as the add plus 8, and exactly the
  // "bl" and "b" lines stand between the add and label `first`, so the data
  // begins at pc + 4 + literal_bytes. These four lines are one unit.
  t.emit<"\n\tadd\tr1,pc,#%d\n\tbl\tmemcpy\n\tb\t.L%d\n.L%d:">(literal_bytes + 4, after, first);
  if (address_literal) t.emit<"\n\t.word\t0x%x">(address);
  if (count_literal) t.emit<"\n\t.word\t0x%x">(count);
  emit_inline_words(t, t.cursor, (count + 3) / 4);
  t.cursor += count;
  t.emit<"\n.L%d:">(after);
  emit_restore_registers(t, kept);
}

// OP_SET_FRAME_TOP address: frame-top word = r9 + address. Always the literal form.
void generate_set_frame_top(Translator& t) {
  t.emit_op_label();
  t.emit<"\n\tldr\tr0,=0x%x">(t.read_u24());
  t.emit<"\n\tadd\tr0,r0,r9">();
  t.emit<"\n\tstr\tr0," KIVRO_FRAME_TOP_WORD>();
}

constexpr GeneratorRow kRows[] = {
    {OP_PUSH_BYTE, generate_push_byte},
    {OP_PUSH_HALF, generate_push_half},
    {OP_PUSH_WORD, generate_push_word},
    {OP_PUSH_STRING, generate_push_string},
    {OP_COPY_INLINE_DATA, generate_copy_inline_data},
    {OP_SET_FRAME_TOP, generate_set_frame_top},
};

}  // namespace

std::span<const GeneratorRow> constant_generators() { return kRows; }

}  // namespace kivro
