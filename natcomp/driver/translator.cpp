#include "driver/translator.h"

#include <cstdarg>
#include <new>

#include "driver/opcodes.h"
#include "postpass/zeroed_array.h"

namespace kivro {

Translator state;

namespace {

// Output bytes per byte-code byte that the text buffer is sized for at the
// start; generated programs give about 8, and the buffer grows beyond it.
constexpr size_t kOutputPerInputByte = 12;

char* put_decimal(char* out, int value) {
  uint32_t magnitude = static_cast<uint32_t>(value);
  if (value < 0) {
    *out++ = '-';
    magnitude = 0u - magnitude;
  }
  char digits[10];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude);
  while (n) *out++ = digits[--n];
  return out;
}

char* put_hex(char* out, uint64_t value) {
  char digits[16];
  int n = 0;
  do {
    digits[n++] = "0123456789abcdef"[value & 15];
    value >>= 4;
  } while (value);
  while (n) *out++ = digits[--n];
  return out;
}

// Formats the conversions the templates use (%d, %x, %s, %%) into
// `out`, which holds `capacity` bytes. Returns the length, or -1 when the
// format uses anything else or the text does not fit.
int format_fast(char* out, size_t capacity, const char* format, va_list args) {
  char* const begin = out;
  char* const limit = out + capacity - 24;  // room for one number
  for (const char* f = format; *f; ++f) {
    if (out >= limit) return -1;
    if (*f != '%') {
      *out++ = *f;
      continue;
    }
    switch (*++f) {
      case 'd': out = put_decimal(out, va_arg(args, int)); break;
      case 'x': out = put_hex(out, va_arg(args, unsigned)); break;
      case 's':
        for (const char* s = va_arg(args, const char*); *s; ++s) {
          if (out >= limit) return -1;
          *out++ = *s;
        }
        break;
      case '%': *out++ = '%'; break;
      default: return -1;
    }
  }
  return static_cast<int>(out - begin);
}

}  // namespace

void begin_translation(const uint8_t* image, size_t image_size, FILE* file) {
  state = Translator{};
  state.image = image;
  state.image_size = image_size;
  state.file = file;
  if (file) {
    try {
      state.text.reserve(image_size * kOutputPerInputByte + 4096);
      platform::advise_huge_pages(state.text.data(), state.text.capacity());
    } catch (const std::bad_alloc&) {
      // The buffer then grows as the text does.
    }
  }
}

void emit(const char* format, ...) {
  char small[256];
  va_list args;
  va_start(args, format);
  int n = format_fast(small, sizeof small, format, args);
  va_end(args);
  if (n < 0) {
    va_start(args, format);
    n = vsnprintf(small, sizeof small, format, args);
    va_end(args);
  }
  if (n < 0) return;
  if (static_cast<size_t>(n) < sizeof small) {
    // The length passes through an empty asm so that the compiler cannot
    // bound it and calls the library copy (fast for short pieces) instead
    // of inlining a string move, whose start-up dominates a line's copy.
    size_t length = static_cast<size_t>(n);
    asm("" : "+r"(length));
    state.text.append(small, length);
    track_emitted_text(std::string_view(small, length));  // the bytes still in the cache
    return;
  }
  size_t old = state.text.size();
  state.text.resize(old + static_cast<size_t>(n) + 1);
  va_start(args, format);
  vsnprintf(state.text.data() + old, static_cast<size_t>(n) + 1, format, args);
  va_end(args);
  state.text.resize(old + static_cast<size_t>(n));
  track_emitted_text(std::string_view(state.text).substr(old));
}

bool flush_output() {
  if (!state.file) return !state.write_error;
  size_t pending = state.text.size() - state.written;
  if (pending > 0) {
    if (fwrite(state.text.data() + state.written, 1, pending, state.file) != pending) state.write_error = true;
    state.written = state.text.size();
  }
  return !state.write_error;
}

void emit_op_label() {
  // Formatted here: offsets are 64-bit, and no printf conversion for size_t
  // is accepted by every platform's format check.
  char label[24] = "\nC";
  char* end = put_hex(label + 2, state.op_offset);
  *end++ = ':';
  std::string_view text(label, static_cast<size_t>(end - label));
  state.text.append(text);
  track_emitted_text(text);
}

int take_label() { return state.label_counter++; }

void fail_at_op(const msg::Message& message, unsigned op_value) {
  if (state.failed) return;
  state.failed = true;
  printf(message.output(), op_value, static_cast<unsigned>(state.op_offset));
}

unsigned registers_kept_across_call(unsigned operands_needed) {
  constexpr unsigned kClobbered = reg_bit(1) | reg_bit(2) | reg_bit(3);
  const OpInfo* info = op_info(byte_at(state.op_offset));
  int pops = info ? info->pops : 0;
  unsigned kept = operands_needed;
  for (int r = state.reg_depth + 1 + pops; r <= state.reg_depth + state.entries; ++r) kept |= reg_bit(r);
  return kept & kClobbered;
}

namespace {

// "r1,r3", "r2-r3": the register list of a multiple load or store.
std::string register_list(unsigned regs) {
  std::string list;
  for (int r = 0; r < 16; ++r) {
    if (!(regs & reg_bit(r)) || (r > 0 && (regs & reg_bit(r - 1)))) continue;
    int last = r;
    while (last < 15 && (regs & reg_bit(last + 1))) ++last;
    char item[16];
    snprintf(item, sizeof item, last > r ? "%sr%d-r%d" : "%sr%d", list.empty() ? "" : ",", r, last);
    list += item;
  }
  return list;
}

}  // namespace

void emit_save_registers(unsigned regs) {
  if (regs) emit("\n\tstmfd\tsp!,{%s}", register_list(regs).c_str());
}

void emit_restore_registers(unsigned regs) {
  if (regs) emit("\n\tldmfd\tsp!,{%s}", register_list(regs).c_str());
}

void emit_call_keeping(const char* routine, unsigned operands_needed) {
  unsigned kept = registers_kept_across_call(operands_needed);
  emit_save_registers(kept);
  emit("\n\tbl\t%s", routine);
  emit_restore_registers(kept);
}

}  // namespace kivro
