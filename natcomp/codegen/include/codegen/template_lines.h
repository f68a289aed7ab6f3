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

// What the lines a template writes do to a reload window (see
// text::ends_reload_window), as far as the template alone tells.
enum class ReloadWindowEffect : uint8_t {
  kNone,    // none of them ends one
  kMayEnd,  // the conversions decide: the lines written are read
  kEnds,    // one of them ends one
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

// A line of a template with its number conversions as kNumberMark, its
// %s as kStringMark and "%%" as "%", for the reload window tests below. A
// %s is taken to bring no line end: the generators' strings are names.
inline constexpr char kNumberMark = '\x01', kStringMark = '\x02';

template <typename Shape>
constexpr Shape marked_line(std::string_view line) {
  Shape marked{};
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] != '%') {
      marked.push_back(line[i]);
    } else if (line.substr(i + 1).starts_with("zx")) {
      marked.push_back(kNumberMark);
      i += 2;
    } else {
      ++i;
      marked.push_back(line[i] == '%' ? '%' : line[i] == 's' ? kStringMark : kNumberMark);
    }
  }
  return marked;
}

// The bytes a number conversion writes: digits and "-" for %d, lowercase
// hexadecimal digits for %x and %zx; at least one.
constexpr bool is_number_byte(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || c == '-'; }

// Whether some line that `marked` gives from its byte `i` on may begin with
// `needle` from its byte `j` on.
constexpr bool may_begin_with(std::string_view marked, std::string_view needle, size_t i = 0, size_t j = 0) {
  if (j == needle.size()) return true;
  if (i == marked.size()) return false;
  if (marked[i] == kStringMark) {
    for (size_t k = j; k <= needle.size() && (k == j || needle[k - 1] != '\n'); ++k)
      if (may_begin_with(marked, needle, i + 1, k)) return true;
    return false;
  }
  if (marked[i] == kNumberMark) {
    for (size_t k = j; k < needle.size() && is_number_byte(needle[k]); ++k)
      if (may_begin_with(marked, needle, i + 1, k + 1)) return true;
    return false;
  }
  return marked[i] == needle[j] && may_begin_with(marked, needle, i + 1, j + 1);
}

// Whether such a line may hold `needle` anywhere.
constexpr bool may_hold(std::string_view marked, std::string_view needle) {
  for (size_t i = 0; i < marked.size(); ++i)
    if (may_begin_with(marked, needle, i)) return true;
  return false;
}

// What template line `line` does to a reload window.
template <typename Shape>
constexpr ReloadWindowEffect reload_window_effect(std::string_view line) {
  const Shape shape = marked_line<Shape>(line);
  const std::string_view marked = shape;
  constexpr char kMarks[] = {kNumberMark, kStringMark, '\0'};
  const size_t first_mark = marked.find_first_of(kMarks);
  if (first_mark == std::string_view::npos)
    return text::ends_reload_window(marked) ? ReloadWindowEffect::kEnds : ReloadWindowEffect::kNone;
  bool may_end = may_begin_with(marked, text::kStoreStart) && may_hold(marked, text::kFrameTopOperand);
  for (std::string_view end : text::kReloadWindowEnds) {
    if (marked.substr(0, first_mark).starts_with(end)) return ReloadWindowEffect::kEnds;
    may_end = may_end || may_begin_with(marked, end);
  }
  return may_end ? ReloadWindowEffect::kMayEnd : ReloadWindowEffect::kNone;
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
