// Templates of `emit`, known at compile time. A string literal given as a
// template argument (t.emit<"\n\tmov\tr%d,r0">(reg)) is read by the compiler,
// line by line with the pool meaning of each line (template_lines.h), and
// written by code made for it: no lookup, nothing to interpret and no
// variable arguments. The conversions are checked against the arguments'
// types.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "codegen/template_lines.h"

namespace kivro {

// A template as a value, so that a string literal can be a template argument.
struct LiteralTemplate {
  static constexpr size_t kMaxSize = 128;
  char text[kMaxSize] = {};
  size_t size = 0;

  template <size_t N>
  consteval LiteralTemplate(const char (&literal)[N]) {  // NOLINT: implicit, from the literal
    static_assert(N <= kMaxSize, "template too long for a literal template");
    for (size_t i = 0; i + 1 < N; ++i) text[i] = literal[i];
    size = N - 1;
  }
};

// One piece of a template read at compile time: an action, then literal
// bytes.
struct LiteralPiece {
  TemplateAction action = TemplateAction::kLiteral;  // kLiteral: the head
  uint8_t argument = 0;                                   // of a conversion
  uint16_t begin = 0, length = 0;                         // the literal bytes in `chars`
  // kLineEnd: the pool meaning of the line that ends.
  LineMode mode = LineMode::kKnown;
  LineKind kind = LineKind::kNone;
};

struct LiteralReading {
  static constexpr size_t kMaxPieces = 48;
  char chars[LiteralTemplate::kMaxSize] = {};  // the literal bytes, "%%" as "%"
  LiteralPiece pieces[kMaxPieces] = {};
  size_t count = 0;      // of pieces
  size_t arguments = 0;  // conversions
  uint8_t line_skip = 0;  // 1 when the template begins with "\n": its first line starts behind it
  // The pool meaning of the last line.
  LineMode mode = LineMode::kKnown;
  LineKind kind = LineKind::kNone;
  bool library = false;  // a conversion the pieces lack: `emit` reads it at run time
  size_t room = 0;       // most bytes written, a %s up to template_lines::kStringRoom
};

constexpr LiteralReading read_literal_template(const LiteralTemplate format) {
  std::string_view text(format.text, format.size);
  using Shape = template_lines::FixedShape<LiteralTemplate::kMaxSize>;
  LiteralReading r;
  for (size_t start = 0;;) {
    size_t end = text.find('\n', start);
    if (template_lines::read_line<Shape>(text.substr(start, end - start)).library) {
      r.library = true;
      return r;
    }
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  auto at = [&](size_t i) { return i < text.size() ? text[i] : '\0'; };
  size_t chars = 0;
  auto add_char = [&](char c) { r.chars[chars++] = c; };
  auto add_piece = [&](LiteralPiece piece) {
    r.pieces[r.count - 1].length = static_cast<uint16_t>(chars - r.pieces[r.count - 1].begin);
    if (r.count == LiteralReading::kMaxPieces) throw "too many pieces for a literal template";
    piece.begin = static_cast<uint16_t>(chars);
    r.pieces[r.count++] = piece;
  };
  r.count = 1;  // the head
  if (text.starts_with('\n')) {
    r.line_skip = 1;
    add_char('\n');
  }
  size_t line_start = r.line_skip;
  for (size_t i = r.line_skip; i < text.size(); ++i) {
    char c = text[i];
    if (c == '%' && at(i + 1) == '%') {
      add_char('%');
      ++i;
    } else if (c == '%') {
      char conversion = at(++i);
      LiteralPiece piece;
      piece.action = conversion == 'd'   ? TemplateAction::kInt
                     : conversion == 'x' ? TemplateAction::kUnsigned
                     : conversion == 's' ? TemplateAction::kString
                                         : TemplateAction::kSize;
      if (piece.action == TemplateAction::kSize) ++i;
      piece.argument = static_cast<uint8_t>(r.arguments++);
      r.room += piece.action == TemplateAction::kString ? template_lines::kStringRoom : template_lines::kNumberRoom;
      add_piece(piece);
    } else if (c == '\n') {
      template_lines::TemplateLine<Shape> line = template_lines::read_line<Shape>(text.substr(line_start, i - line_start));
      line_start = i + 1;
      LiteralPiece piece;
      piece.action = TemplateAction::kLineEnd;
      piece.mode = template_lines::mode_of(line);
      piece.kind = template_lines::kind_of(line);
      add_piece(piece);
      add_char('\n');
    } else {
      add_char(c);
    }
  }
  r.pieces[r.count - 1].length = static_cast<uint16_t>(chars - r.pieces[r.count - 1].begin);
  template_lines::TemplateLine<Shape> last = template_lines::read_line<Shape>(text.substr(line_start));
  r.mode = template_lines::mode_of(last);
  r.kind = template_lines::kind_of(last);
  r.room += chars;
  return r;
}

// The reading of each literal template, made once.
template <LiteralTemplate kFormat>
inline constexpr LiteralReading kLiteralReading = read_literal_template(kFormat);

}  // namespace kivro
