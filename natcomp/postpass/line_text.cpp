#include "line_text.h"

#include <algorithm>
#include <cstring>

namespace kivro::postpass {

size_t LineText::line_before(size_t p) const {
  const char* b = text_.data();
  for (;;) {
    while (p > 0 && (is_line_end(b[p - 1]) || b[p - 1] == '\0')) --p;
    // No line ends before `p` in the piece: the whole text has one above it.
    if (p == 0 && bounds_.more_before) left_piece_ = true;
    while (p > 0 && !is_line_end(b[p - 1])) --p;
    size_t line = p;
    while (line < text_.size() && b[line] == '\0') ++line;
    // Above an absent line, the line before it.
    if (p == 0 || !is_absent_line(line)) return at(p);
  }
}

size_t LineText::end_of_line(size_t p, size_t q) const {
  const char* b = text_.data();
  size_t end = std::min(text::find_line_end(b, p, q), q);
  if (end < q && b[end] == '\r') ++end;
  if (end < q && b[end] == '\n') ++end;
  return end;
}

void LineText::clear(size_t p, size_t q) {
  char* b = text_.data();
  for (;;) {
    while (p < q && b[p] == '\0') ++p;
    if (p >= q) return;
    size_t end = end_of_line(p, q);
    if (!(starts_line(p) && is_absent_line(p))) memset(b + p, 0, end - p);
    p = end;
  }
}

size_t LineText::delete_line(size_t p) {
  size_t q = next_line(p);
  if (q != kNoLine) clear(p, q);
  return q;
}

void LineText::cut_from(size_t p, size_t q) {
  char* b = text_.data();
  if (q == kNoLine) {
    // Absent lines behind the last line stand for no code: they go too.
    memset(b + p, 0, text_.size() - p);
    return;
  }
  // The bytes of the line before `p` move up to join the next line; absent
  // lines between them stay above it.
  size_t line_start = p;
  while (line_start > 0 && !is_line_end(b[line_start - 1]) && b[line_start - 1] != '\0') --line_start;
  size_t kept = p - line_start;
  if (kept == 0) return clear(line_start, q);
  const std::string before(b + line_start, kept);
  size_t to = line_start;  // where the next absent line moves to
  for (size_t r = line_start; r < q;) {
    if (b[r] == '\0') {
      ++r;
      continue;
    }
    size_t end = end_of_line(r, q);
    if (r != line_start && starts_line(r) && is_absent_line(r)) {
      memmove(b + to, b + r, end - r);
      to += end - r;
    }
    r = end;
  }
  memset(b + to, 0, q - kept - to);
  memcpy(b + q - kept, before.data(), kept);
}

bool LineText::matches_pattern(size_t p, std::string_view pattern) const {
  // Zero bytes (deleted lines) never match, nor would the line after the
  // tested one in generated order: these patterns are decided by the
  // tested line's own content.
  p = at(p);
  size_t compared = std::min(pattern.size(), text_.size() - p);
  for (size_t i = 0; i < compared; ++i)
    if (pattern[i] != '?' ? pattern[i] != text_[p + i] : text_[p + i] == '\0') return false;
  // A pattern that runs past the end of a piece is decided by the text after it.
  if (compared < pattern.size()) ran_out();
  return compared == pattern.size();
}

size_t LineText::find(size_t p, std::string_view needle, size_t first, size_t second) const {
  if (p >= text_.size()) return kNoLine;
  if (needle.empty()) return p;
  size_t found = needle.size() == 1 ? find_byte(text_.data(), p, text_.size(), needle[0])
                                    : find_string(text_.data(), p, text_.size(), needle, first, second);
  return found < text_.size() ? found : kNoLine;
}

void LineText::replace_first(size_t p, std::string_view old, std::string_view replacement) {
  size_t found = find(p, old);
  if (found == kNoLine) return ran_out();
  if (replacement.size() > old.size()) open_gap(found + old.size(), replacement.size() - old.size());
  memcpy(text_.data() + found, replacement.data(), replacement.size());
  if (replacement.size() < old.size()) close_gap(found + replacement.size(), old.size() - replacement.size());
}

void LineText::open_gap(size_t p, size_t count) {
  // The first run of `count` zero bytes after `p`, or the end of the text.
  size_t z = p;
  for (;;) {
    const void* hit = memchr(text_.data() + z, 0, text_.size() - z);
    if (!hit) {
      z = text_.size();
      break;
    }
    z = static_cast<size_t>(static_cast<const char*>(hit) - text_.data());
    size_t run = z;
    while (run < text_.size() && text_[run] == '\0' && run - z < count) ++run;
    if (run - z >= count || run == text_.size()) break;
    z = run;
  }
  if (z + count > text_.size()) text_.append(z + count - text_.size(), '\0');
  memmove(text_.data() + p + count, text_.data() + p, z - p);
}

void LineText::close_gap(size_t p, size_t count) {
  char* b = text_.data();
  const size_t n = text_.size();
  size_t end = p + count;
  while (end < n && !is_line_end(b[end]) && b[end] != '\0') ++end;
  while (end < n && is_line_end(b[end])) ++end;
  memmove(b + p, b + p + count, end - p - count);
  memset(b + end - count, 0, count);
}

bool LineText::is_line(size_t p, std::string_view line) const {
  auto separates = [](char c) { return c == '\0' || is_line_end(c); };
  const size_t n = text_.size(), after = p + line.size();
  return p < n && (p == 0 || separates(text_[p - 1])) && text_.compare(p, line.size(), line) == 0 &&
         (after >= n || separates(text_[after]));
}

size_t LineText::find_line(size_t p, std::string_view line, size_t first, size_t second) const {
  for (size_t found = find(p, line, first, second); found != kNoLine; found = find(found + 1, line, first, second))
    if (is_line(found, line)) return found;
  return kNoLine;
}

std::optional<std::string> LineText::find_label_reference(size_t p) const {
  const char* b = text_.data();
  const size_t n = text_.size();
  while (p < n) {
    size_t start = find_byte(b, p, n, 'C'), end = start;
    if (start == n) break;
    while (end < n && is_token_byte(b[end])) ++end;
    if (b[end - 1] != ':') return std::string(b + start, end - start);
    p = end;
  }
  ran_out();
  return std::nullopt;
}

std::string_view LineText::content_until(size_t p, char stop) const {
  p = at(p);
  size_t end = p;
  while (end < text_.size() && text_[end] != stop && !is_line_end(text_[end]) && text_[end] != '\0') ++end;
  return std::string_view(text_).substr(p, end - p);
}

void LineText::compact() { text_.resize(text::remove_zero_bytes(text_.data(), text_.size())); }

}  // namespace kivro::postpass
