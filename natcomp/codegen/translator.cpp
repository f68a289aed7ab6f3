#include "codegen/translator.h"

#include <cstdarg>
#include <cstdio>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// A formatted piece of output: its length and where its line ends ("\n")
// stand, so that the literal pool accounting needs no second look for them.
struct Formatted {
  static constexpr int kMaxLineEnds = 15;
  int length = -1;  // -1: the format needs the library (or does not fit)
  int line_ends = 0;
  uint16_t line_end[kMaxLineEnds];
};

// Reading a format 16 bytes at a time goes past its end (never past its
// page), which the address sanitizer reports; its builds read byte by byte.
#if defined(__SANITIZE_ADDRESS__)
#define KIVRO_WHOLE_BLOCK_READS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KIVRO_WHOLE_BLOCK_READS 0
#endif
#endif
#ifndef KIVRO_WHOLE_BLOCK_READS
#define KIVRO_WHOLE_BLOCK_READS 1
#endif

// Copies the literal bytes of a format from `f` to `out` up to the first
// "%", zero byte or "\n" (16 at a time while `f` can be read that far within
// its page). `out` has room for 16 bytes beyond what it keeps. Returns the
// number of bytes copied.
inline size_t copy_literal(const char* f, char* out) {
#if defined(__SSE2__) && KIVRO_WHOLE_BLOCK_READS
  size_t n = 0;
  while (((reinterpret_cast<uintptr_t>(f + n) & 4095) <= 4096 - 16)) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(f + n));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + n), v);
    __m128i stops = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('%')), _mm_cmpeq_epi8(v, _mm_setzero_si128())),
                                 _mm_cmpeq_epi8(v, _mm_set1_epi8('\n')));
    if (unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(stops))) return n + static_cast<size_t>(__builtin_ctz(mask));
    n += 16;
  }
  for (;; ++n) {
    char c = f[n];
    if (c == '%' || c == '\0' || c == '\n') return n;
    out[n] = c;
  }
#else
  size_t n = 0;
  for (; f[n] != '%' && f[n] != '\0' && f[n] != '\n'; ++n) out[n] = f[n];
  return n;
#endif
}

// Formats the conversions the templates use (%d, %x, %zx, %s, %%) into
// `out`, which holds `capacity` bytes. The result's length is -1 when the
// format uses anything else, the text does not fit or has too many lines.
Formatted format_fast(char* out, size_t capacity, const char* format, va_list args) {
  Formatted result;
  char* const begin = out;
  char* const limit = out + capacity - 40;  // room for one number and a 16-byte copy
  auto line_end = [&](const char* at) {
    if (result.line_ends == Formatted::kMaxLineEnds) return false;
    result.line_end[result.line_ends++] = static_cast<uint16_t>(at - begin);
    return true;
  };
  for (const char* f = format;;) {
    if (out >= limit) return {};
    size_t n = copy_literal(f, out);
    f += n;
    out += n;
    if (*f == '\0') break;
    if (*f == '\n') {
      if (!line_end(out)) return {};
      *out++ = *f++;
      continue;
    }
    switch (*++f) {
      case 'd': out = put_decimal(out, va_arg(args, int)); break;
      case 'x': out = put_hex(out, va_arg(args, unsigned)); break;
      case 'z':
        if (*++f != 'x') return {};
        out = put_hex(out, va_arg(args, size_t));
        break;
      case 's':
        for (const char* s = va_arg(args, const char*); *s; ++s) {
          if (out >= limit || (*s == '\n' && !line_end(out))) return {};
          *out++ = *s;
        }
        break;
      case '%': *out++ = '%'; break;
      default: return {};
    }
    ++f;
  }
  result.length = static_cast<int>(out - begin);
  return result;
}

}  // namespace

Translator::Translator(const uint8_t* image, size_t image_size, bool whole_program)
    : image(image), image_size(image_size), named_labels(image_size) {
  if (whole_program) {
    notes_op_labels = image_size <= OpLabelSites::kMaxOffset;
    try {
      text.reserve(image_size * kOutputPerInputByte + 4096);
      platform::advise_huge_pages(text.data(), text.capacity());
      // At most one op label per byte of the program.
      if (notes_op_labels) op_label_sites.reserve(image_size);
    } catch (const std::bad_alloc&) {
      // The buffers then grow as the text does.
    }
  }
}

void Translator::emit(const char* format, ...) {
  char small[256];
  va_list args;
  va_start(args, format);
  Formatted piece = format_fast(small, sizeof small, format, args);
  va_end(args);
  if (piece.length >= 0) {
    // The length passes through an empty asm so that the compiler cannot
    // bound it and calls the library copy (fast for short pieces) instead
    // of inlining a string move, whose start-up dominates a line's copy.
    size_t length = static_cast<size_t>(piece.length);
    asm("" : "+r"(length));
    text.append(small, length);
    track_emitted_lines(pool, std::string_view(small, length), {piece.line_end, static_cast<size_t>(piece.line_ends)});
    return;
  }
  va_start(args, format);
  int n = vsnprintf(nullptr, 0, format, args);
  va_end(args);
  if (n < 0) return;
  size_t old = text.size();
  text.resize(old + static_cast<size_t>(n) + 1);
  va_start(args, format);
  vsnprintf(text.data() + old, static_cast<size_t>(n) + 1, format, args);
  va_end(args);
  text.resize(old + static_cast<size_t>(n));
  track_emitted_text(pool, std::string_view(text).substr(old));
}

void Translator::emit_op_label() {
  if (notes_op_labels) {
    op_label_sites.add(text.size(), static_cast<uint32_t>(op_offset));
    return;
  }
  // Formatted here: offsets are 64-bit, and no printf conversion for size_t
  // is accepted by every platform's format check. A label line takes no
  // room in the code, so the literal pool accounting has nothing to count.
  char buffer[24];
  text.append(op_label_line(buffer, op_offset));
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
