// The translator context and the vocabulary every generator shares:
// operand reading through `cursor`, output through `emit`, labels and the
// fit tests. Generators receive the context of their run as an argument.
#pragma once

#include <array>
#include <bit>
#include <cassert>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "codegen/literal_pool.h"
#include "codegen/literal_template.h"
#include "codegen/template_lines.h"
#include "text/failure.h"
#include "text/hex.h"
#include "text/named_labels.h"
#include "text/op_label_line.h"
#include "text/zeroed_array.h"

namespace kivro {

// reg_depth of an empty evaluation stack: r8 is the bottom entry.
inline constexpr int kEmptyStack = 8;

// `value` in decimal at `out`; returns the end.
inline char* put_decimal(char* out, int value) {
  uint32_t magnitude = static_cast<uint32_t>(value);
  if (magnitude < 10) {  // registers, most labels
    *out = static_cast<char>('0' + magnitude);
    return out + 1;
  }
  if (value < 0) {
    *out++ = '-';
    magnitude = 0u - magnitude;
  }
  int n = 1;
  for (uint32_t rest = magnitude; rest >= 10; rest /= 10) ++n;
  for (int i = n - 1; i >= 0; --i, magnitude /= 10) out[i] = static_cast<char>('0' + magnitude % 10);
  return out + n;
}

// Bytes of a %s that make the pool meaning of its line worth a full
// reading: "\n" (the line splits) and "=" (it may name a literal).
inline constexpr std::array<uint8_t, 256> kTellingBytes = [] {
  std::array<uint8_t, 256> bytes{};
  bytes['\n'] = bytes['='] = 1;
  return bytes;
}();

struct Translator;

// The op labels that the walks over an image will name (the targets of the
// branches and calls on their way), found ahead of them (op_labels_ahead):
// a translation that knows them leaves out the other op labels, as label
// pruning would, and checks each target it names against `targets()`, in
// order.
struct LabelsAhead {
  NamedLabels named;
  ZeroedArray<uint32_t> target_array;
  size_t target_count = 0;
  // The targets in the order the walks name them.
  std::span<const uint32_t> targets() const { return {target_array.data(), target_count}; }
};

// Takes a translation a piece at a time (see Translator::pieces).
class TextPieces {
 public:
  // Takes `t.text` up to `t.text_end` and sets `t.text_end` where the text
  // that follows goes; false when the translation should stop, its pieces
  // being of no further use.
  virtual bool take(Translator& t) = 0;

 protected:
  ~TextPieces() = default;
};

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
  // Op labels that branches and calls in `text` name. With `ahead`, the
  // targets named are instead checked, in order, against those found ahead:
  // `unexpected_target` notes one that differs.
  NamedLabels named_labels;
  size_t named_targets = 0;
  bool unexpected_target = false;
  // With `ahead`, only the op labels it names are written (those that label
  // pruning keeps); `omitted_labels` counts the others. Leaving one out is
  // pruning it when a line end and a line follow it;
  // `omission_unlike_pruning` notes one that is followed by anything else
  // (see check_omitted_label).
  const LabelsAhead* ahead = nullptr;
  size_t omitted_labels = 0;
  bool omission_unlike_pruning = false;
  size_t omitted_at = SIZE_MAX;  // where the last omitted label stands, until checked
  size_t omitted_offset = 0;     // and its op's offset
  // With `pieces`, the main walk hands its text on behind each unconditional
  // branch (with its literal pool) once `piece_size` bytes are written, so
  // that the text need not be held whole. `stopped`: `pieces` stopped the
  // walks.
  TextPieces* pieces = nullptr;
  size_t piece_size = SIZE_MAX;
  bool stopped = false;
  // With `op_lines` (natcomp -g), the code of each op follows a line
  // directive naming the op's line in the program's disassembly, taken from
  // `op_lines` by the op's file offset (0: no line, no directive).
  std::span<const uint32_t> op_lines;

  // A context to translate `image` (size bytes including the margin) into
  // `text`, which grows as it is written. A run that hands its text on in
  // pieces gives their `piece_size`: the text is sized for one at once.
  Translator(const uint8_t* image, size_t image_size, size_t piece_size = SIZE_MAX);
  Translator(const Translator&) = delete;
  Translator& operator=(const Translator&) = delete;

  bool failed() const { return static_cast<bool>(failure); }

  // Appends formatted text to the output, for a template known at compile
  // time (see literal_template.h): t.emit<"\n\tmov\tr%d,r0">(reg).
  // Templates begin with "\n". Conversions: %d, %x, %zx, %s and %%; a
  // template with any other is formatted by the library.
  template <LiteralTemplate kFormat, typename... Args>
  void emit(Args... args) {
    if constexpr (kLiteralReading<kFormat>.library) {
      emit_with_library(kFormat.text, args...);
    } else {
      static_assert(kLiteralReading<kFormat>.arguments == sizeof...(Args), "one argument for each conversion");
      emit_lines<kFormat>(args...);
    }
  }

  // `emit` once the template is checked.
  template <LiteralTemplate kFormat, typename... Args>
  void emit_lines(Args... args) {
    char* out = room_for(kLiteralReading<kFormat>.room);
    char* line = out + kLiteralReading<kFormat>.line_skip;
    uint8_t telling = 0;
    const std::tuple<Args...> values(args...);
    [&]<size_t... I>(std::index_sequence<I...>) {
      (put_piece<kFormat, I>(out, line, telling, values), ...);
    }(std::make_index_sequence<kLiteralReading<kFormat>.count>{});
    text_end = static_cast<size_t>(out - text.data());
    account_line(line, out, kLiteralReading<kFormat>.mode, kLiteralReading<kFormat>.kind, telling);
  }

  // Piece `kIndex` of a literal template: its action, then its literal bytes.
  template <LiteralTemplate kFormat, size_t kIndex, typename Values>
  __attribute__((always_inline)) void put_piece(char*& out, char*& line, uint8_t& telling, const Values& values) {
    constexpr LiteralPiece kPiece = kLiteralReading<kFormat>.pieces[kIndex];
    if constexpr (kPiece.action == TemplateAction::kInt || kPiece.action == TemplateAction::kUnsigned ||
                  kPiece.action == TemplateAction::kSize || kPiece.action == TemplateAction::kString) {
      using T = std::tuple_element_t<kPiece.argument, Values>;
      T value = std::get<kPiece.argument>(values);
      if constexpr (kPiece.action == TemplateAction::kString) {
        static_assert(std::is_convertible_v<T, const char*>, "%s takes a string");
        out = put_string(out, value, line, telling, kLiteralReading<kFormat>.room);
      } else if constexpr (kPiece.action == TemplateAction::kSize) {
        static_assert(std::is_integral_v<T> && sizeof(T) == sizeof(size_t), "%zx takes a size");
        out = put_hex(out, static_cast<size_t>(value));
      } else {
        static_assert(std::is_integral_v<T> && sizeof(T) <= sizeof(int), "%d and %x take an int");
        if constexpr (kPiece.action == TemplateAction::kInt)
          out = put_decimal(out, static_cast<int>(value));
        else
          out = put_hex(out, static_cast<unsigned>(value));
      }
    } else if constexpr (kPiece.action == TemplateAction::kLineEnd) {
      account_line(line, out, kPiece.mode, kPiece.kind, telling);
      line = out + 1;  // behind the "\n" that the piece's literal begins with
      telling = 0;
    }
    memcpy(out, kLiteralReading<kFormat>.chars + kPiece.begin, kPiece.length);
    out += kPiece.length;
  }

  // (Inlined with a string constant, the loop below reads past its end in
  // the compiler's view; it stops at the terminator.)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
  // A %s at `out` of a template of `room` bytes: the first
  // template_lines::kStringRoom bytes in the room, the rest through
  // put_long_string (`line` may move then). `telling` takes in whether it
  // held a byte of kTellingBytes.
  __attribute__((always_inline)) char* put_string(char* out, const char* s, char*& line, uint8_t& telling,
                                                  size_t room) {
    size_t i = 0;
    // Eight bytes a round, the room tested once a round.
    for (size_t round = 0; round < template_lines::kStringRoom / 8; ++round) {
#pragma GCC unroll 8
      for (size_t k = 0; k < 8; ++k, ++i) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (!c) return out + i;
        out[i] = static_cast<char>(c);
        telling |= kTellingBytes[c];
      }
    }
    LongString rest = put_long_string(out + i, s + i, line, room);
    line = rest.line;
    telling |= rest.telling;
    return rest.out;
  }
#pragma GCC diagnostic pop

  // Where `n` more bytes can be written behind text_end.
  char* room_for(size_t n) {
    if (text.size() - text_end < n) grow_text(n);
    return text.data() + text_end;
  }

  // Makes `text` reach at least `n` bytes past text_end.
  void grow_text(size_t n);

  // `emit` for a template with conversions that the compile-time reading
  // does not know: printf's text, every line of it read for the pool.
  void emit_with_library(const char* format, ...) __attribute__((format(printf, 2, 3)));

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
  uint32_t read_u16() { return read_bytes<2>(); }
  int32_t read_s16() { return static_cast<int16_t>(read_u16()); }
  uint32_t read_u24() { return read_bytes<3>(); }
  uint32_t read_u32() { return read_bytes<4>(); }
  // The next kBytes bytes as a little-endian number: one bounds test when
  // the four bytes from `cursor` lie within the image.
  template <size_t kBytes>
  uint32_t read_bytes() {
    uint32_t v;
    if (std::endian::native == std::endian::little && cursor < image_size && image_size - cursor >= 4) [[likely]]
      memcpy(&v, image + cursor, 4);
    else
      v = word_at(cursor);
    cursor += kBytes;
    if constexpr (kBytes < 4) v &= (1u << (8 * kBytes)) - 1;
    return v;
  }

  // "\nC%x:" for the op being translated, or nothing for a label that
  // `ahead` leaves out. Inline: most ops have a label, and most are left out.
  void emit_op_label() {
    if (ahead) {
      check_omitted_label();
      if (!ahead->named.kept(op_offset)) {
        omitted_at = text_end;
        omitted_offset = op_offset;
        ++omitted_labels;
        return;
      }
    }
    write_op_label();
  }
  void write_op_label();

  // "\n\t.loc\t1 N" for the op at `offset`, with `op_lines`. Like an op
  // label, it means nothing to the pool accounting: it is not code.
  void write_line_directive(size_t offset);

  // Checks what follows the last omitted op label once text stands behind
  // it (with `at_end`, the text is complete).
  void check_omitted_label(bool at_end = false) {
    if (omitted_at == SIZE_MAX) return;
    // Until the text is complete, the byte after the line end must be there.
    if (omitted_at + 2 > text_end && !at_end) return;
    if (!omission_is_pruning(std::string_view(text.data(), text_end), omitted_at, at_end)) omission_unlike_pruning = true;
    omitted_at = SIZE_MAX;
  }

  // `target`, an op label that a line is about to name, noted as named (or
  // checked against the next expected target).
  uint32_t name_op_label(uint32_t target) {
    if (ahead) {
      const std::span<const uint32_t> expected = ahead->targets();
      unexpected_target |= named_targets >= expected.size() || expected[named_targets] != target;
      ++named_targets;
    } else {
      named_labels.name(target);
    }
    return target;
  }
  // With `ahead`: whether the walks named exactly the targets found ahead.
  bool named_expected_targets() const { return !unexpected_target && named_targets == ahead->targets().size(); }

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
