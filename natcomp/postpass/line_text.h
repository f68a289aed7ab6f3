// The post-pass text as an array of lines. Each line is its content (the
// bytes up to the next CR or LF) and its line end (the run of CR and LF bytes
// behind it, empty lines included). A deleted line is only marked, so every
// edit costs the size of the line it touches, not the size of the text.
//
// A position of the text is held as the id of the line that starts there.
// When that line is deleted the position refers to the line that moved up
// into its place, as it would in a text edited in place: `at` finds it.
// A text that begins with line ends gets a lead line of empty content that
// holds them, because the start of the text is then a position of its own.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kivro::postpass {

using LineId = uint32_t;
inline constexpr LineId kNoLine = UINT32_MAX;

// Lines of the text the post-pass works on: bytes above 0x20 form tokens.
constexpr bool is_token_byte(char c) { return static_cast<unsigned char>(c) > 0x20; }
constexpr bool is_line_end(char c) { return c == '\r' || c == '\n'; }

class LineText {
 public:
  // `text` must outlive this object; it is cut at its first zero byte.
  explicit LineText(std::string_view text);

  LineId first() const { return at(0); }
  // The live line now at position `line` (the line itself unless deleted);
  // kNoLine when the text ends there.
  LineId at(LineId line) const;
  size_t line_count() const { return flags_.size(); }

  // The next live line after `line`, or kNoLine when `line` is the last.
  LineId next_line(LineId line) const;
  // The live line before `line`; the first line (or the lead line) is its own
  // line before, as the start of the text is.
  LineId line_before(LineId line) const;
  // Removes `line` with its line end; false (nothing changes) for the last line.
  bool delete_line(LineId line);
  // Removes `line` whatever it is (label pruning may remove the last line).
  void remove_line(LineId line);

  std::string_view content(LineId line) const;
  std::string_view line_end(LineId line) const;
  bool begins_with(LineId line, std::string_view prefix) const { return content(line).starts_with(prefix); }
  // Prefix test where "?" in `pattern` matches any byte.
  bool matches_pattern(LineId line, std::string_view pattern) const;
  // Replaces the content of `line` (no CR or LF in `content`).
  void set_content(LineId line, std::string content);
  // Replaces the first `old` found in the content of `from` or of a later
  // line by `replacement`; false when there is none.
  bool replace_first(LineId from, std::string_view old, std::string_view replacement);
  // The first "C" token at or after the start of `from` that does not end in
  // ":" (the op label a branch names).
  std::optional<std::string> find_label_reference(LineId from) const;

  // Cuts `line` at `offset` of its content: the content behind it and the
  // line end go, and the next line's content and line end join the rest.
  // A cut at offset 0 removes the line; the last line just ends there.
  void cut_line(LineId line, size_t offset);

  // Calls `sink(std::string_view)` for the pieces of the text, in order.
  template <typename Sink>
  void write(Sink&& sink) const;
  std::string str() const;

 private:
  struct Edited {
    std::string content;
    std::string_view line_end;
  };
  enum Flag : uint8_t { kLive = 1, kEdited = 2 };
  void unlink(LineId line);
  std::string& edit(LineId line);
  // Where the content of an unedited line ends: before its run of line ends.
  uint32_t content_end(LineId line) const;

  std::string_view text_;
  // Line k occupies [begin_[k], begin_[k + 1]) of the text: its content, then
  // its line end. Edited lines keep their new bytes in edited_.
  std::vector<uint32_t> begin_;
  std::unordered_map<LineId, Edited> edited_;
  // Live lines are linked both ways. A deleted line keeps a forward link to
  // a line at or after its place; `at` follows and shortens these links.
  mutable std::vector<LineId> next_;
  std::vector<LineId> prev_;
  std::vector<uint8_t> flags_;
};

template <typename Sink>
void LineText::write(Sink&& sink) const {
  // Runs of unedited lines that were adjacent in the text go out in one piece.
  size_t run_begin = 0, run_end = 0;
  for (LineId line = first(); line != kNoLine; line = next_[line]) {
    if (flags_[line] & kEdited) {
      if (run_end > run_begin) sink(text_.substr(run_begin, run_end - run_begin));
      run_begin = run_end = 0;
      const Edited& e = edited_.at(line);
      sink(std::string_view(e.content));
      sink(e.line_end);
      continue;
    }
    if (begin_[line] != run_end) {
      if (run_end > run_begin) sink(text_.substr(run_begin, run_end - run_begin));
      run_begin = begin_[line];
    }
    run_end = begin_[line + 1];
  }
  if (run_end > run_begin) sink(text_.substr(run_begin, run_end - run_begin));
}

}  // namespace kivro::postpass
