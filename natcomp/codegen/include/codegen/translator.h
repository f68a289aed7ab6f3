// The translator context and the vocabulary every generator shares:
// operand reading through `cursor`, output through `emit`, labels and the
// fit tests. Generators receive the context of their run as an argument.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string>

#include "codegen/literal_pool.h"
#include "codegen/template_cache.h"
#include "text/failure.h"
#include "text/hex.h"
#include "text/named_labels.h"
#include "text/op_label_sites.h"

namespace kivro {

// reg_depth of an empty evaluation stack: r8 is the bottom entry.
inline constexpr int kEmptyStack = 8;

// Everything one translation run keeps. Generators read operands through
// `cursor` (an offset into the image, so offsets are file offsets) and write
// only through `emit`.
struct Translator {
  const uint8_t* image = nullptr;  // program image: file bytes, then a zeroed margin
  size_t image_size = 0;           // file size + margin; reads past it give 0
  size_t cursor = 0;               // next byte to read
  size_t op_offset = 0;            // file offset of the op being translated
  int reg_depth = 0;               // highest free evaluation register; kEmptyStack = empty
  int entries = 0;                 // live evaluation entries in the current walk
  int label_counter = 1;           // number of the next local label
  Failure failure;                 // set by the first generator or check that fails
  LiteralPoolTracker pool;         // literal loads not yet served by a pool
  // The whole output text. While ops are translated it runs past
  // `text_end`, the end of what is written, so that `emit` writes in place;
  // finish_text() cuts it there (translate_program does at its end).
  std::string text;
  size_t text_end = 0;
  NamedLabels named_labels;        // op labels that branches and calls in `text` name
  TemplateCache templates;         // the templates `emit` has read
  // With `notes_op_labels`, op labels are noted in `op_label_sites` instead
  // of being written into `text`.
  bool notes_op_labels = false;
  OpLabelSites op_label_sites;

  // A context to translate `image` (size bytes including the margin) into
  // `text`. With `whole_program` (a run of natcomp), `text` is sized at once
  // for the output a program of that size gives, and op labels are noted
  // instead of written when every offset can be; otherwise the text grows
  // and holds every op label.
  Translator(const uint8_t* image, size_t image_size, bool whole_program = false);
  Translator(const Translator&) = delete;
  Translator& operator=(const Translator&) = delete;

  bool failed() const { return static_cast<bool>(failure); }

  // Appends formatted text to the output. Templates begin with "\n".
  // Conversions: %d, %x, %zx, %s and %%; any other goes through the library.
  // A template is read once and then known by its address, so `format` is a
  // string that stays as it is for the whole run (a literal or a table's).
  void emit(const char* format, ...) __attribute__((format(printf, 2, 3)));

  // Where `n` more bytes can be written behind text_end.
  char* room_for(size_t n) {
    if (text.size() - text_end < n) grow_text(n);
    return text.data() + text_end;
  }

  // Makes `text` reach at least `n` bytes past text_end.
  void grow_text(size_t n);

  // `emit` for a template with conversions that `templates` does not know.
  void emit_with_library(const char* format, va_list args);

  // Accounts for the line [line, end) that a template line of `mode` (and
  // `kind`, when known) wrote; `telling`: a %s brought a "=" or "\n" into it.
  void account_line(const char* line, const char* end, LineMode mode, LineKind kind, uint8_t telling) {
    if (mode == LineMode::kKnown)
      account(pool, kind);
    else if (mode == LineMode::kQuick && !telling)
      account(pool, quick_line_kind(line, end));
    else
      account_written_line(line, end, mode, telling);
  }
  void account_written_line(const char* line, const char* end, LineMode mode, uint8_t telling);

  // The rest of a %s longer than kStringRoom, from `s` on, written at `out`:
  // the text grows for it and for the rest of a template of `room` bytes, so
  // `out` and `line` (the current line of the template) may move.
  struct LongString {
    char* out;
    char* line;
    uint8_t telling;  // the rest held a byte of kTellingBytes
  };
  LongString put_long_string(char* out, const char* s, char* line, size_t room);

  // `text` as written: cut at text_end.
  void finish_text() { text.resize(text_end); }

  // Operand reading at `cursor`, little-endian; every read advances `cursor`.
  // Bytes beyond the image read as zero.
  // Inline: the translator and the pool accounting read every operand this way.
  uint8_t byte_at(size_t offset) const { return offset < image_size ? image[offset] : 0; }
  // Little-endian word of the four image bytes at `offset`.
  uint32_t word_at(size_t offset) const {
    return byte_at(offset) | byte_at(offset + 1) << 8 | byte_at(offset + 2) << 16 |
           static_cast<uint32_t>(byte_at(offset + 3)) << 24;
  }
  uint32_t read_u8() { return byte_at(cursor++); }
  uint32_t read_u16() {
    uint32_t v = byte_at(cursor) | byte_at(cursor + 1) << 8;
    cursor += 2;
    return v;
  }
  int32_t read_s16() { return static_cast<int16_t>(read_u16()); }
  uint32_t read_u24() {
    uint32_t v = byte_at(cursor) | byte_at(cursor + 1) << 8 | byte_at(cursor + 2) << 16;
    cursor += 3;
    return v;
  }
  uint32_t read_u32() {
    uint32_t v = word_at(cursor);
    cursor += 4;
    return v;
  }

  // "\nC%x:" for the op being translated, or its site noted.
  void emit_op_label();

  // `target`, an op label that a line is about to name, noted as named.
  uint32_t name_op_label(uint32_t target) {
    named_labels.name(target);
    return target;
  }

  // Takes the next local label number.
  int take_label() { return label_counter++; }

  // Records an error about the op being translated (the first one counts)
  // and so stops the walks.
  void fail_at_op(const msg::Message& message, unsigned op_value);

  // Evaluation register names for the generator that is running.
  int top_reg() const { return reg_depth + 1; }    // r(d+1)
  int below_reg() const { return reg_depth + 2; }  // r(d+2)
};

// Library routines may change r0..r3 and r12. A set of registers is a bit
// mask with bit n for rn.
inline constexpr unsigned reg_bit(int n) { return 1u << n; }

// Registers among r1..r3 whose values are needed after a library call of the
// op being translated: the live entries the op does not consume, plus
// `operands_needed` (operands the op still reads after the call).
unsigned registers_kept_across_call(const Translator& t, unsigned operands_needed = 0);

// "\n\tstmfd\tsp!,{...}" and "\n\tldmfd\tsp!,{...}" for a register set;
// nothing for the empty set. Runs of two or more registers are written rA-rB.
void emit_save_registers(Translator& t, unsigned regs);
void emit_restore_registers(Translator& t, unsigned regs);

// "\n\tbl\t<routine>", with the registers that must survive it saved around it.
void emit_call_keeping(Translator& t, const char* routine, unsigned operands_needed = 0);

// Immediate tests that choose between instruction forms.
constexpr bool fits_rotated_imm8(uint32_t v) {
  for (int i = 0; i < 16; ++i) {
    if (v < 256) return true;
    v = (v >> 2) | (v << 30);
  }
  return false;
}
constexpr bool fits_mov_imm(uint32_t v) { return fits_rotated_imm8(v) || fits_rotated_imm8(~v); }
constexpr bool fits_offset12(uint32_t v) { return v < 4096; }
constexpr bool fits_offset8(uint32_t v) { return v < 256; }

}  // namespace kivro
