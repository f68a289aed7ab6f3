#include "codegen/translator.h"

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "codegen/opcodes.h"
#include "text/zeroed_array.h"

namespace kivro {
namespace {

// Output bytes per byte-code byte that the text buffer is sized for at the
// start; generated programs give about 8, and the buffer grows beyond it.
constexpr size_t kOutputPerInputByte = 12;

// Bytes by which the text grows at least when it needs room.
constexpr size_t kTextGrowth = 1024;

char* put_decimal(char* out, int value) {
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

// "00" to "ff": the two hex digits of each byte value.
constexpr std::array<char, 512> kHexPairs = [] {
  std::array<char, 512> pairs{};
  for (int i = 0; i < 256; ++i) {
    pairs[2 * i] = "0123456789abcdef"[i >> 4];
    pairs[2 * i + 1] = "0123456789abcdef"[i & 15];
  }
  return pairs;
}();

}  // namespace

char* put_hex(char* out, uint64_t value) {
  if (value < 256) {  // most immediates: one pair, less its leading zero below 16
    memcpy(out, kHexPairs.data() + 2 * value + (value < 16), 2);
    return out + 1 + (value >= 16);
  }
  if (value >> 32) {
    int n = (64 - __builtin_clzll(value) + 3) / 4;
    for (int i = n - 1; i >= 0; --i, value >>= 4) out[i] = "0123456789abcdef"[value & 15];
    return out + n;
  }
  // The eight nibbles spread to one byte each, most significant in the
  // lowest byte, turned into digits together; the leading zeros are then
  // shifted out and the eight bytes stored at once (`out` has room).
  uint64_t x = value;
  x = (x | x << 16) & 0x0000ffff0000ffffull;
  x = (x | x << 8) & 0x00ff00ff00ff00ffull;
  x = (x | x << 4) & 0x0f0f0f0f0f0f0f0full;
  x = __builtin_bswap64(x);
  uint64_t letters = ((x + 0x0606060606060606ull) >> 4) & 0x0101010101010101ull;  // 1 in each byte above 9
  x += 0x3030303030303030ull + letters * ('a' - '0' - 10);
  int n = value ? (32 - __builtin_clz(static_cast<uint32_t>(value)) + 3) / 4 : 1;
  x >>= 8 * (8 - n);
  memcpy(out, &x, 8);
  return out + n;
}

namespace {

// Bytes of a %s that make the pool meaning of its line worth a full
// reading: "\n" (the line splits) and "=" (it may name a literal).
constexpr std::array<uint8_t, 256> kTellingBytes = [] {
  std::array<uint8_t, 256> bytes{};
  bytes['\n'] = bytes['='] = 1;
  return bytes;
}();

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

void Translator::grow_text(size_t n) {
  // Grown a small step at a time, each zeroed just before it is written
  // (while in cache); beyond the capacity the string doubles it.
  text.resize(std::max(text_end + n, text.size() + kTextGrowth));
}

void Translator::emit(const char* format, ...) {
  const EmitTemplate& entry = templates.find(format);
  va_list args;
  va_start(args, format);
  if (entry.library) {
    emit_with_library(format, args);
    va_end(args);
    return;
  }
  char* out = room_for(entry.room);
  char* line = out + entry.line_skip;  // where the current line begins
  memcpy(out, entry.head, kTemplateBlock);
  out += entry.head_length;
  uint8_t telling = 0;  // a %s brought a byte of kTellingBytes into the current line
  for (const TemplateStep* step = entry.steps; step != entry.steps_end; ++step) {
    switch (step->action) {
      case TemplateStep::kLiteral: break;
      case TemplateStep::kInt: out = put_decimal(out, va_arg(args, int)); break;
      case TemplateStep::kUnsigned: out = put_hex(out, va_arg(args, unsigned)); break;
      case TemplateStep::kSize: out = put_hex(out, va_arg(args, size_t)); break;
      case TemplateStep::kString: {
        const char* s = va_arg(args, const char*);
        size_t i = 0;
        // Eight bytes a round, the room tested once a round.
        for (size_t round = 0; round < TemplateCache::kStringRoom / 8; ++round) {
#pragma GCC unroll 8
          for (size_t k = 0; k < 8; ++k, ++i) {
            unsigned char c = static_cast<unsigned char>(s[i]);
            if (!c) goto copied;
            out[i] = static_cast<char>(c);
            telling |= kTellingBytes[c];
          }
        }
      copied:
        out += i;
        if (s[i]) {
          LongString rest = put_long_string(out, s + i, line, entry.room);
          out = rest.out;
          line = rest.line;
          telling |= rest.telling;
        }
        break;
      }
      case TemplateStep::kLineEnd:
        account_line(line, out, step->mode, step->kind, telling);
        line = out + 1;  // behind the "\n" that the step's literal begins with
        telling = 0;
        break;
      default: __builtin_unreachable();
    }
    memcpy(out, step->text, kTemplateBlock);
    out += step->length;
  }
  va_end(args);
  text_end = static_cast<size_t>(out - text.data());
  account_line(line, out, entry.mode, entry.kind, telling);
}

__attribute__((noinline)) Translator::LongString Translator::put_long_string(char* out, const char* s, char* line,
                                                                             size_t room) {
  // Beyond the room of the template, the text grows (and may move) before
  // each further stretch of kStringRoom bytes.
  uint8_t telling = 0;
  while (*s) {
    size_t at = static_cast<size_t>(out - text.data()), line_at = static_cast<size_t>(line - text.data());
    grow_text(at - text_end + room + TemplateCache::kStringRoom);
    out = text.data() + at;
    line = text.data() + line_at;
    for (size_t left = TemplateCache::kStringRoom; left > 0 && *s; --left) {
      telling |= kTellingBytes[static_cast<unsigned char>(*s)];
      *out++ = *s++;
    }
  }
  return {out, line, telling};
}

__attribute__((noinline)) void Translator::account_written_line(const char* line, const char* end, LineMode mode,
                                                                 uint8_t telling) {
  std::string_view text_line(line, static_cast<size_t>(end - line));
  if (telling)
    track_emitted_text(pool, text_line);
  else
    account(pool, mode == LineMode::kQuick ? quick_line_kind(line, end) : line_kind(text_line));
}

void Translator::emit_with_library(const char* format, va_list args) {
  va_list again;
  va_copy(again, args);
  int n = vsnprintf(nullptr, 0, format, again);
  va_end(again);
  if (n < 0) return;
  char* out = room_for(static_cast<size_t>(n) + 1);
  vsnprintf(out, static_cast<size_t>(n) + 1, format, args);
  track_emitted_text(pool, std::string_view(out, static_cast<size_t>(n)));
  text_end += static_cast<size_t>(n);
}

void Translator::emit_op_label() {
  if (notes_op_labels) {
    // What followed the site before is written by now, unless this label
    // stands at the same place.
    if (!op_label_sites.empty() && op_label_sites.end_position() < text_end) {
      size_t at = static_cast<size_t>(op_label_sites.end_position());
      if (text[at] != '\n' || at + 1 == text_end || text[at + 1] == '\n' || text[at + 1] == '\r')
        op_label_sites.note_unusual();
    }
    op_label_sites.add(text_end, static_cast<uint32_t>(op_offset));
    return;
  }
  // Formatted here: offsets are 64-bit, and no printf conversion for size_t
  // is accepted by every platform's format check. A label line means
  // nothing to the pool accounting.
  char buffer[24];
  std::string_view line = op_label_line(buffer, op_offset);
  memcpy(room_for(line.size()), line.data(), line.size());
  text_end += line.size();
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
