// How `emit` reads an output template, line by line: where its conversions
// stand and what each line it writes means to the literal pool accounting.
// The reading is constexpr: templates are read by the compiler (see
// literal_template.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "codegen/literal_pool.h"
#include "text/assembly_lines.h"

namespace kivro {

// How the pool meaning of a line that a template writes is found.
enum class LineMode : uint8_t {
  kKnown,  // from the template alone: `kind`
  // A %s or a number may decide it, but the line's literal bytes hold no "=":
  // unless a %s brought a "=" or "\n", the line is a literal load nowhere,
  // and its first two bytes decide the rest.
  kQuick,
  kScan,  // the line's bytes are read
};

// What a template does before each of its literal runs.
enum class TemplateAction : uint8_t {
  kLiteral,   // nothing: the template's first literal run
  kInt,       // %d
  kUnsigned,  // %x
  kSize,      // %zx
  kString,    // %s
  kLineEnd,   // a line ends here (the "\n" begins the run): account for it
};

namespace template_lines {

// Bytes a %d, %x or %zx writes at most.
inline constexpr size_t kNumberRoom = 20;
// Bytes of output a %s may bring without a check of its own.
inline constexpr size_t kStringRoom = 64;

// The shape of a line read at compile time, in place of a std::string
// (which not every compiler lets a constant expression build).
template <size_t N>
struct FixedShape {
  char bytes[N] = {};
  size_t size = 0;
  constexpr void push_back(char c) { bytes[size++] = c; }
  constexpr operator std::string_view() const { return {bytes, size}; }
};

// One line of a template, split at its conversions.
template <typename Shape>
struct TemplateLine {
  Shape shape{};             // the line with each number conversion as one "0", %% as "%"
  size_t first_conversion = std::string_view::npos;  // where in `shape` the first conversion stands
  bool has_string = false;   // a %s in the line
  bool library = false;      // a conversion the reading lacks
};

template <typename Shape>
constexpr TemplateLine<Shape> read_line(std::string_view line) {
  TemplateLine<Shape> result;
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] != '%') {
      result.shape.push_back(line[i]);
      continue;
    }
    std::string_view rest = line.substr(i + 1);
    if (rest.starts_with("%")) {
      result.shape.push_back('%');
      ++i;
      continue;
    }
    if (result.first_conversion == std::string_view::npos)
      result.first_conversion = std::string_view(result.shape).size();
    if (rest.starts_with("d") || rest.starts_with("x") || rest.starts_with("s")) {
      result.has_string |= rest[0] == 's';
      i += 1;
    } else if (rest.starts_with("zx")) {
      i += 2;
    } else {
      result.library = true;
      return result;
    }
    result.shape.push_back('0');
  }
  return result;
}

// Whether the pool meaning of every line the template line gives is that of
// its shape. A number never brings a tab, "\n", "." or ",=", so it decides
// nothing when it stands behind the bytes line_kind tests by position: the
// first byte of a line not led by a tab, the first five ("\tldr\t") of an
// instruction, the first seven ("\t.ltorg") of a directive. A %s may bring
// anything.
template <typename Shape>
constexpr bool kind_known(const TemplateLine<Shape>& line) {
  size_t p = line.first_conversion;
  std::string_view shape = line.shape;
  if (line.has_string) return false;
  if (p == std::string_view::npos || p >= 7) return true;
  if (p >= 1 && shape[0] != '\t') return true;
  return p >= 5 && shape[1] != '.';
}

// How the pool meaning of the lines that template line `line` gives is found.
template <typename Shape>
constexpr LineMode mode_of(const TemplateLine<Shape>& line) {
  if (kind_known(line)) return LineMode::kKnown;
  return std::string_view(line.shape).find('=') == std::string_view::npos ? LineMode::kQuick : LineMode::kScan;
}

// Their kind, when the template alone tells it.
template <typename Shape>
constexpr LineKind kind_of(const TemplateLine<Shape>& line) {
  return mode_of(line) == LineMode::kKnown ? line_kind(line.shape) : LineKind::kNone;
}

}  // namespace template_lines

// The pool meaning of the line [line, end) that a template line of mode
// kQuick wrote, when no %s brought a "=" or "\n" (see LineMode).
inline LineKind quick_line_kind(const char* line, const char* end) {
  if (end - line < 2 || line[0] != '\t') return LineKind::kNone;
  if (line[1] == '.') return line_kind(std::string_view(line, static_cast<size_t>(end - line)));
  return LineKind::kCode;
}

}  // namespace kivro
