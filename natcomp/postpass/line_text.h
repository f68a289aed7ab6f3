// The post-pass text, edited in place without moving the rest of it.
//
// A deleted line is overwritten with zero bytes instead of being cut out, so
// every edit costs the size of the lines it touches. The text the rules see
// is the buffer with its zero bytes left out: a position that held a deleted
// line now stands for the line that moved up into its place, as it would in
// a text edited by moving bytes. Zero runs only ever follow a line end, the
// start of the text or the end of the last line (so no line's content holds
// one): a cut in mid-line moves the bytes before the cut up to the next line.
//
// The line directives that natcomp -g writes ("\t.loc\t1 N") are left out
// of that text too: every way of reading and editing lines passes over them
// (is_absent_line, the one test), and a deletion keeps them, so every rule
// decides and does what it would without them. They hold no name, label or
// instruction, so no search for one meets them.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "postpass/postpass.h"
#include "text/assembly_lines.h"
#include "text/byte_scan.h"

namespace kivro::postpass {

using text::find_byte;
using text::find_string;

inline constexpr size_t kNoLine = std::string::npos;

// Bytes above 0x20 form tokens.
constexpr bool is_token_byte(char c) { return static_cast<unsigned char>(c) > 0x20; }
using text::is_line_end;

class LineText {
 public:
  // Works on `text` in place; it must not hold zero bytes. With `bounds`,
  // `text` is a piece of a longer text (see TextPiece).
  explicit LineText(std::string& text, TextPiece bounds = {}) : text_(text), bounds_(bounds) {}

  // Whether a result so far would have been another in the whole text: a
  // line looked for above the first line of a piece with text before it, or
  // below the last line of one with text after it.
  bool left_piece() const { return left_piece_; }
  // Notes that a pass ended at the end of the text with more to do on
  // the lines after it.
  void ran_out() const { left_piece_ = left_piece_ || bounds_.more_after; }

  size_t size() const { return text_.size(); }
  const std::string& bytes() const { return text_; }

  // Whether the line that starts at `p` is one the passes treat as absent:
  // a line directive, its prefix followed by nothing but digits and spaces.
  bool is_absent_line(size_t p) const {
    const char* b = text_.data();
    const size_t n = text_.size();
    if (p + 1 >= n || b[p] != '\t' || b[p + 1] != '.') return false;
    return text::is_line_directive(std::string_view(b + p, n - p));
  }

  // Position `p` with the zero bytes at it, and the absent lines that start
  // there, passed over.
  size_t at(size_t p) const {
    const char* b = text_.data();
    const size_t n = text_.size();
    for (;;) {
      while (p < n && b[p] == '\0') ++p;
      if (!(starts_line(p) && is_absent_line(p))) return p;
      p = text::find_line_end(b, p, n);
      while (p < n && is_line_end(b[p])) ++p;
    }
  }

  // The start of the next non-empty line after the line that holds `p`, or
  // kNoLine at the end of the text.
  size_t next_line(size_t p) const {
    const char* b = text_.data();
    const size_t n = text_.size();
    p = text::find_line_end(b, at(p), n);
    while (p < n && (is_line_end(b[p]) || b[p] == '\0')) ++p;
    p = at(p);
    if (p < n) return p;
    ran_out();
    return kNoLine;
  }
  // The start of the nearest non-empty line that ends before `p` (the line
  // that holds `p` when `p` is inside one); the start of the text is its own
  // line before.
  size_t line_before(size_t p) const;
  // Removes the line at line start `p` with its line end and the empty lines
  // after it; returns where the next line starts (the line that now stands
  // at `p`), or kNoLine (nothing changes) on the last non-empty line.
  size_t delete_line(size_t p);
  // The same for the lines from line start `p` up to the line start `next`
  // (the lines between are those that delete_line would remove in turn).
  void delete_lines(size_t p, size_t next) { clear(p, next); }
  // Removes the text from `p` (a token start) to `next`, the next non-empty
  // line, or to the end of the text when `next` is kNoLine.
  void cut_from(size_t p, size_t next);

  bool begins_with(size_t p, std::string_view prefix) const {
    p = at(p);
    if (prefix.size() > text_.size() - p) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
      if (text_[p + i] != prefix[i]) return false;
    return true;
  }
  // Prefix test where "?" in `pattern` matches any byte.
  bool matches_pattern(size_t p, std::string_view pattern) const;
  // Two bytes of a line, overwritten in place.
  void set_byte(size_t p, char c) { text_[at(p)] = c; }
  char byte(size_t p) const { return text_[at(p)]; }
  // Replaces the first `old` at or after `p` by `replacement`.
  void replace_first(size_t p, std::string_view old, std::string_view replacement);
  // Whether a line whose whole content is `line` starts at `p`.
  bool is_line(size_t p, std::string_view line) const;
  // The first line at or after `p` whose whole content is `line` (the
  // offsets as for `find`).
  size_t find_line(size_t p, std::string_view line, size_t first = 0, size_t second = std::string_view::npos) const;
  // The first occurrence of `needle` at or after `p`; `first` and `second`
  // are the offsets of two of its bytes that rarely stand at that distance.
  size_t find(size_t p, std::string_view needle, size_t first = 0, size_t second = std::string_view::npos) const;
  // The first "C" token at or after `p` that does not end in ":" (the op
  // label a branch names).
  std::optional<std::string> find_label_reference(size_t p) const;
  // The content of the line at line start `p` up to (not including) the
  // first byte of `stops` or its line end.
  std::string_view content_until(size_t p, char stop) const;

  // Leaves the text without its zero bytes.
  void compact();

 private:
  // Whether `p` is where a line starts (after a line end or a zero byte).
  bool starts_line(size_t p) const { return p == 0 || is_line_end(text_[p - 1]) || text_[p - 1] == '\0'; }
  // Where the line from `p` ends, behind its line end (one "\n", "\r\n" or
  // "\r"), or `q` when that comes first.
  size_t end_of_line(size_t p, size_t q) const;
  // Overwrites [p, q) with zero bytes, except the absent lines that start
  // in it (each with its line end), which stay where they are.
  void clear(size_t p, size_t q);
  // Shifts the bytes from `p` towards the end by `count`, into zero bytes
  // found after it (or added at the end), so that `count` bytes at `p` are free.
  void open_gap(size_t p, size_t count);
  // Removes `count` bytes at `p` inside a line, leaving the zeros behind the
  // line's line end.
  void close_gap(size_t p, size_t count);

  std::string& text_;
  TextPiece bounds_;
  mutable bool left_piece_ = false;
};

}  // namespace kivro::postpass
