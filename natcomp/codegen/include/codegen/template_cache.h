// The output templates of a translation run, each read once: the first
// `emit` of a template splits it into steps (literal bytes, conversions, line
// ends with what each line means to the literal pool accounting), and every
// later `emit` of it only runs the steps. Templates are found by the address
// of their format string.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "codegen/literal_pool.h"

namespace kivro {

// Each step writes its literal bytes (`length` of them, from the literal
// store at `offset`), then does its action.
struct TemplateStep {
  enum Action : uint8_t {
    kLiteral,   // nothing more
    kInt,       // %d
    kUnsigned,  // %x
    kSize,      // %zx
    kString,    // %s
    kLineEnd,   // a line ends here (its "\n" follows): account for it
    kEnd,       // the template's last line ends here: account for it
  };
  Action action;
  // kLineEnd, kEnd: the pool meaning of the line that ends, known from the
  // template; with `scan`, the line's bytes are read instead (a %s may bring
  // anything, a number may stand where the kind is decided).
  LineKind kind = LineKind::kNone;
  bool scan = false;
  uint16_t length = 0;
  uint32_t offset = 0;
};

struct EmitTemplate {
  uint32_t first_step = 0;  // index of its first step
  // Most bytes the steps write, a %s up to kStringRoom bytes and the copy
  // overrun included.
  uint32_t room = 0;
  bool library = false;  // uses a conversion the steps lack: formatted by the library
};

class TemplateCache {
 public:
  // Bytes of output a %s may bring without a check of its own.
  static constexpr size_t kStringRoom = 64;
  // Literal bytes are copied 16 at a time: the store is readable that far
  // past every literal, the output must have room that far past the text.
  static constexpr size_t kCopyBlock = 16;

  TemplateCache();

  // The template of `format`, read on its first use.
  const EmitTemplate& find(const char* format) {
    for (size_t i = slot_of(format);; i = (i + 1) & (slots_.size() - 1)) {
      const Slot& slot = slots_[i];
      if (slot.format == format) return templates_[slot.index];
      if (!slot.format) return add(format);
    }
  }

  const TemplateStep* steps() const { return steps_.data(); }
  const char* literals() const { return literals_.data(); }

 private:
  struct Slot {
    const char* format = nullptr;
    uint32_t index = 0;
  };

  size_t slot_of(const char* format) const {
    return static_cast<size_t>((reinterpret_cast<uintptr_t>(format) * 0x9e3779b97f4a7c15ull) >> shift_);
  }
  const EmitTemplate& add(const char* format);
  void parse(const char* format, EmitTemplate& entry);

  std::vector<Slot> slots_;  // open addressing, at most half full
  unsigned shift_ = 0;       // 64 - log2(slots_.size())
  std::vector<EmitTemplate> templates_;
  std::vector<TemplateStep> steps_;
  std::string literals_;
};

}  // namespace kivro
