// The output templates of a translation run, each read once: the first
// `emit` of a template splits it into steps (conversions and line ends, each
// with the literal bytes behind it) and notes what each line means to the
// literal pool accounting; every later `emit` of it only runs the steps.
// Templates are found by the address of their format string.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "codegen/literal_pool.h"

namespace kivro {

// Literal bytes kept in one piece: each is written with one fixed-size copy,
// so the output must have room that far past the text.
inline constexpr size_t kTemplateBlock = 24;

// How the pool meaning of a line that a template writes is found.
enum class LineMode : uint8_t {
  kKnown,  // from the template alone: `kind`
  // A %s or a number may decide it, but the line's literal bytes hold no "=":
  // unless a %s brought a "=" or "\n", the line is a literal load nowhere,
  // and its first two bytes decide the rest.
  kQuick,
  kScan,  // the line's bytes are read
};

// A step does its action, then writes its literal bytes (`length` of the
// `text` block).
struct TemplateStep {
  enum Action : uint8_t {
    kLiteral,   // nothing: the literal of the step before goes on
    kInt,       // %d
    kUnsigned,  // %x
    kSize,      // %zx
    kString,    // %s
    kLineEnd,   // a line ends here (the "\n" begins the literal): account for it
  };
  char text[kTemplateBlock] = {};
  uint8_t length = 0;
  Action action = kLiteral;
  // kLineEnd: the pool meaning of the line that ends.
  LineMode mode = LineMode::kKnown;
  LineKind kind = LineKind::kNone;
};

// The reading of a template, line by line; constexpr, so that a template
// known at compile time is read there alike (see literal_template.h).
namespace template_lines {

// Bytes a %d, %x or %zx writes at most.
inline constexpr size_t kNumberRoom = 20;

// One line of a template, split at its conversions.
// The shape of a line read at compile time, in place of a std::string
// (which not every compiler lets a constant expression build).
template <size_t N>
struct FixedShape {
  char bytes[N] = {};
  size_t size = 0;
  constexpr void push_back(char c) { bytes[size++] = c; }
  constexpr operator std::string_view() const { return {bytes, size}; }
};

template <typename Shape>
struct TemplateLine {
  Shape shape{};             // the line with each number conversion as one "0", %% as "%"
  size_t first_conversion = std::string_view::npos;  // where in `shape` the first conversion stands
  bool has_string = false;   // a %s in the line
  bool library = false;      // a conversion the steps lack
};

template <typename Shape = std::string>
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

struct EmitTemplate {
  // Literal bytes before the first step.
  char head[kTemplateBlock] = {};
  uint8_t head_length = 0;
  // 1 when the template begins with "\n": its first line starts behind it
  // (the empty line before means nothing to the pool).
  uint8_t line_skip = 0;
  // The pool meaning of the last line.
  LineMode mode = LineMode::kKnown;
  LineKind kind = LineKind::kNone;
  bool library = false;  // uses a conversion the steps lack: formatted by the library
  // Most bytes the template writes, a %s up to kStringRoom bytes and the
  // copy overrun included.
  uint32_t room = 0;
  const TemplateStep* steps = nullptr;  // its steps, up to `steps_end`
  const TemplateStep* steps_end = nullptr;
};

class TemplateCache {
 public:
  // Bytes of output a %s may bring without a check of its own.
  static constexpr size_t kStringRoom = 64;

  TemplateCache();

  // The template of `format`, read on its first use.
  const EmitTemplate& find(const char* format) {
    for (size_t i = slot_of(format);; i = (i + 1) & (slots_.size() - 1)) {
      const Slot& slot = slots_[i];
      if (slot.format == format) return slot.entry;
      if (!slot.format) return add(format);
    }
  }

  // Steps are kept in blocks of at least this many, which never move.
  static constexpr size_t kStepBlock = 256;

 private:
  // A template kept in its hash slot, a cache line: a find reads one slot.
  struct alignas(64) Slot {
    const char* format = nullptr;
    EmitTemplate entry;
  };

  size_t slot_of(const char* format) const {
    return static_cast<size_t>((reinterpret_cast<uintptr_t>(format) * 0x9e3779b97f4a7c15ull) >> shift_);
  }
  const EmitTemplate& add(const char* format);
  EmitTemplate parse(const char* format);

  std::vector<Slot> slots_;  // open addressing, at most half full
  unsigned shift_ = 0;       // 64 - log2(slots_.size())
  size_t count_ = 0;         // templates read
  // Room for `n` steps in a row.
  TemplateStep* allocate_steps(size_t n);

  std::vector<std::unique_ptr<TemplateStep[]>> step_blocks_;
  TemplateStep* free_steps_ = nullptr;  // in the last block
  size_t free_step_count_ = 0;
};

// The pool meaning of the line [line, end) that a template line of mode
// kQuick wrote, when no %s brought a "=" or "\n" (see LineMode).
inline LineKind quick_line_kind(const char* line, const char* end) {
  if (end - line < 2 || line[0] != '\t') return LineKind::kNone;
  if (line[1] == '.') return line_kind(std::string_view(line, static_cast<size_t>(end - line)));
  return LineKind::kCode;
}

}  // namespace kivro
