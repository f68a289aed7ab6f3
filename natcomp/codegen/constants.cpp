// Constants and inline data: immediate pushes, inline strings, inline data
// copies through memcpy, and the frame-top set-up.
#include "codegen/generators.h"
#include "driver/opcodes.h"
#include "driver/translator.h"

namespace kivro {
namespace {

// Pushes v into r(d): "mov" when the value or its complement is an immediate
// (the assembler writes the complementing move), else a literal-pool load.
void push_constant(uint32_t v) {
  if (fits_mov_imm(v))
    emit("\n\tmov\tr%d,#0x%x", state.reg_depth, v);
  else
    emit("\n\tldr\tr%d,=0x%x", state.reg_depth, v);
  --state.reg_depth;
}

// Emits `word_count` ".word" lines, each the little-endian value of the four
// image bytes at `start` + 4i. The last word takes whatever image bytes follow
// the run (zero past the end of the file).
void emit_inline_words(size_t start, size_t word_count) {
  for (size_t i = 0; i < word_count; ++i) emit("\n\t.word\t0x%x", word_at(start + 4 * i));
}

// OP_PUSH_BYTE b. Every byte fits an immediate, so this is always "mov".
void generate_push_byte() {
  emit_op_label();
  push_constant(read_u8());
}

// OP_PUSH_HALF v: sign-extended to 32 bits.
void generate_push_half() {
  emit_op_label();
  push_constant(static_cast<uint32_t>(read_s16()));
}

// OP_PUSH_WORD v.
void generate_push_word() {
  emit_op_label();
  push_constant(read_u32());
}

// OP_PUSH_STRING chars 0: the string's words stand in the code behind a branch;
// pc (the "sub" plus 8) names its first word, minus r9 its VM address.
void generate_push_string() {
  emit_op_label();
  size_t length = 0;
  while (byte_at(state.cursor + length) != 0) ++length;
  int after = take_label();
  emit("\n\tsub\tr%d,pc,r9", state.reg_depth);
  emit("\n\tb\t.L%d", after);
  emit_inline_words(state.cursor, length / 4 + 1);
  state.cursor += length + 1;
  emit("\n.L%d:", after);
  --state.reg_depth;
}

// OP_COPY_INLINE_DATA address count bytes: memcpy(r9 + address, data, count).
// Address and count that need a literal get plain words behind label `first`
// (address first), then the data follows.
void generate_copy_inline_data() {
  emit_op_label();
  uint32_t address = read_u24();
  uint32_t count = read_u16();
  if (count == 0) return;
  int first = take_label();
  int after = take_label();
  // memcpy may change r0..r3: live entries there are saved around the whole copy.
  unsigned kept = registers_kept_across_call();
  emit_save_registers(kept);
  int literal_bytes = 0;
  bool address_literal = !fits_mov_imm(address);
  if (address_literal) {
    emit("\n\tldr\tr0,.L%d", first);
    literal_bytes += 4;
  } else {
    emit("\n\tmov\tr0,#0x%x", address);
  }
  emit("\n\tadd\tr0,r0,r9");
  bool count_literal = !fits_mov_imm(count);
  if (count_literal) {
    emit("\n\tldr\tr2,.L%d+%d", first, literal_bytes);
    literal_bytes += 4;
  } else {
    emit("\n\tmov\tr2,#0x%x", count);
  }
  // The source is pc-relative: pc reads as the add plus 8, and exactly the
  // "bl" and "b" lines stand between the add and label `first`, so the data
  // begins at pc + 4 + literal_bytes. These four lines are one unit.
  emit("\n\tadd\tr1,pc,#%d\n\tbl\tmemcpy\n\tb\t.L%d\n.L%d:", literal_bytes + 4, after, first);
  if (address_literal) emit("\n\t.word\t0x%x", address);
  if (count_literal) emit("\n\t.word\t0x%x", count);
  emit_inline_words(state.cursor, (count + 3) / 4);
  state.cursor += count;
  emit("\n.L%d:", after);
  emit_restore_registers(kept);
}

// OP_SET_FRAME_TOP address: frame-top word = r9 + address. Always the literal form.
void generate_set_frame_top() {
  emit_op_label();
  emit("\n\tldr\tr0,=0x%x", read_u24());
  emit("\n\tadd\tr0,r0,r9");
  emit("\n\tstr\tr0,[r9,#0x20]");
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
