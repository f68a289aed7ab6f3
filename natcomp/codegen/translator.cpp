#include "codegen/translator.h"

#include <cstdarg>
#include <cstdio>
#include <new>

#include "codegen/opcodes.h"
#include "text/zeroed_array.h"

namespace kivro {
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

// Formats the conversions the templates use (%d, %x, %zx, %s, %%) into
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
      case 'z':
        if (*++f != 'x') return -1;
        out = put_hex(out, va_arg(args, size_t));
        break;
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

Translator::Translator(const uint8_t* image, size_t image_size, bool whole_program)
    : image(image), image_size(image_size) {
  if (whole_program) {
    try {
      text.reserve(image_size * kOutputPerInputByte + 4096);
      advise_huge_pages(text.data(), text.capacity());
    } catch (const std::bad_alloc&) {
      // The buffer then grows as the text does.
    }
  }
}

void Translator::emit(const char* format, ...) {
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
    text.append(small, length);
    track_emitted_text(pool, std::string_view(small, length));  // the bytes still in the cache
    return;
  }
  size_t old = text.size();
  text.resize(old + static_cast<size_t>(n) + 1);
  va_start(args, format);
  vsnprintf(text.data() + old, static_cast<size_t>(n) + 1, format, args);
  va_end(args);
  text.resize(old + static_cast<size_t>(n));
  track_emitted_text(pool, std::string_view(text).substr(old));
}

void Translator::fail_at_op(const msg::Message& message, unsigned op_value) {
  if (!failed()) failure = op_failure(message, op_value, static_cast<unsigned>(op_offset));
}

unsigned registers_kept_across_call(const Translator& t, unsigned operands_needed) {
  constexpr unsigned kClobbered = reg_bit(1) | reg_bit(2) | reg_bit(3);
  const OpInfo* info = op_info(t.byte_at(t.op_offset));
  int pops = info ? info->pops : 0;
  unsigned kept = operands_needed;
  for (int r = t.reg_depth + 1 + pops; r <= t.reg_depth + t.entries; ++r) kept |= reg_bit(r);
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

void emit_save_registers(Translator& t, unsigned regs) {
  if (regs) t.emit("\n\tstmfd\tsp!,{%s}", register_list(regs).c_str());
}

void emit_restore_registers(Translator& t, unsigned regs) {
  if (regs) t.emit("\n\tldmfd\tsp!,{%s}", register_list(regs).c_str());
}

void emit_call_keeping(Translator& t, const char* routine, unsigned operands_needed) {
  unsigned kept = registers_kept_across_call(t, operands_needed);
  emit_save_registers(t, kept);
  t.emit("\n\tbl\t%s", routine);
  emit_restore_registers(t, kept);
}

}  // namespace kivro
