#include "codegen/translator.h"

#include <algorithm>
#include <cassert>
#include <charconv>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "opcodes/opcodes.h"
#include "text/assembly_lines.h"
#include "text/zeroed_array.h"

namespace kivro {
namespace {

// Bytes by which the text grows at least when it needs room.
constexpr size_t kTextGrowth = 1024;

}  // namespace

Translator::Translator(const uint8_t* image, size_t image_size, size_t piece_size)
    // A run that checks its targets against those found ahead notes none.
    : image(image), image_size(image_size), named_labels(piece_size != SIZE_MAX ? 0 : image_size), piece_size(piece_size) {
  // A piece ends behind the first unconditional branch after `piece_size`
  // bytes; mostly soon after.
  if (piece_size == SIZE_MAX) return;
  try {
    text.reserve(piece_size + piece_size / 2 + 4096);
  } catch (const std::bad_alloc&) {
    // The text then grows as it is written.
  }
}

void Translator::grow_text(size_t n) {
  // Grown a small step at a time, each zeroed just before it is written
  // (while in cache); beyond the capacity the string doubles it.
  text.resize(std::max(text_end + n, text.size() + kTextGrowth));
}

__attribute__((noinline)) Translator::LongString Translator::put_long_string(char* out, const char* s, char* line,
                                                                             size_t room) {
  // Beyond the room of the template, the text grows (and may move) before
  // each further stretch of kStringRoom bytes.
  uint8_t telling = 0;
  while (*s) {
    size_t at = static_cast<size_t>(out - text.data()), line_at = static_cast<size_t>(line - text.data());
    grow_text(at - text_end + room + template_lines::kStringRoom);
    out = text.data() + at;
    line = text.data() + line_at;
    for (size_t left = template_lines::kStringRoom; left > 0 && *s; --left) {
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

void Translator::emit_with_library(const char* format, ...) {
  va_list args, again;
  va_start(args, format);
  va_copy(again, args);
  int n = vsnprintf(nullptr, 0, format, again);
  va_end(again);
  if (n >= 0) {
    char* out = room_for(static_cast<size_t>(n) + 1);
    vsnprintf(out, static_cast<size_t>(n) + 1, format, args);
    std::string_view written(out, static_cast<size_t>(n));
    track_emitted_text(pool, written);
    text_end += static_cast<size_t>(n);
  }
  va_end(args);
}

void Translator::write_op_label() {
  // Formatted here: offsets are 64-bit, and no printf conversion for size_t
  // is accepted by every platform's format check. A label line means
  // nothing to the pool accounting.
  char buffer[24];
  std::string_view line = op_label_line(buffer, op_offset);
  memcpy(room_for(line.size()), line.data(), line.size());
  text_end += line.size();
}

void Translator::write_line_directive(size_t offset) {
  if (offset >= op_lines.size() || op_lines[offset] == 0) return;
  char line[40] = "\n";
  char* end = std::copy(text::kLineDirective.begin(), text::kLineDirective.end(), line + 1);
  end = std::copy(text::kListingFileNumber.begin(), text::kListingFileNumber.end(), end);
  end = std::to_chars(end, line + sizeof line, op_lines[offset]).ptr;
  const size_t size = static_cast<size_t>(end - line);
  memcpy(room_for(size), line, size);
  text_end += size;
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
  if (regs) t.emit<"\n\tstmfd\tsp!,{%s}">(register_list(regs).c_str());
}

void emit_restore_registers(Translator& t, unsigned regs) {
  if (regs) t.emit<"\n\tldmfd\tsp!,{%s}">(register_list(regs).c_str());
}

void emit_call_keeping(Translator& t, const char* routine, unsigned operands_needed) {
  unsigned kept = registers_kept_across_call(t, operands_needed);
  emit_save_registers(t, kept);
  t.emit<"\n\tbl\t%s">(routine);
  emit_restore_registers(t, kept);
}

}  // namespace kivro
