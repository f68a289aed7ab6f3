// The peephole passes. Passes 1 to 3 look at each test of r8 (the anchor
// line) with the line after it and the lines above it; their rules are rows
// of line patterns, written out as before and after. Pass 4 removes
// repeated reloads of r12.
#include <algorithm>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <new>
#include <span>

#include "passes.h"
#include "text/assembly_lines.h"

namespace kivro::postpass {
namespace {

constexpr std::string_view kAnchor = text::kBottomTestLine;
constexpr size_t kAnchorRareBytes[] = {1, 4};  // "m" and "s"
using text::kOpLabelStart;
constexpr std::string_view kReload = text::kReloadLine;
constexpr size_t kReloadRareBytes[] = {7, 9};  // "2" and "["

// The lines after a test that read its flags: the conditional branches, and
// an unconditional branch to an op label (the op there may be a branch if
// zero).
constexpr std::string_view kBranchIfZero[] = {"\tbeq\t"};
constexpr std::string_view kBranchIfNotZero[] = {"\tbne\t"};
constexpr std::string_view kConditionalBranches[] = {"\tbeq\t", "\tbne\t"};
constexpr std::string_view kFlagReaders[] = {"\tbeq\t", "\tbne\t", "\tb\tC"};
constexpr size_t kBranchConditionOffset = 2;  // "\tb" then the condition

// What a rule does to one line of its window (the test itself always goes).
enum class Edit : uint8_t {
  keep,
  remove,
  set_flags,                  // the line's mnemonic takes the "s" that sets the flags
  condition_of_line_above,    // the branch takes the condition of the line above the test
  condition_of_second_above,  // ... of the line above that
};

// A rule around a test of r8, in the form copt writes rules: patterns for
// the two lines above the test ("?" stands for any byte, "" for any line,
// each matched as a line start) and for the line after it, which must
// begin with one of `after` (with `after_reads_none`: with none of them).
struct Rule {
  std::string_view second_above, above;
  std::span<const std::string_view> after;
  bool after_reads_none;
  Edit second_above_edit, above_edit, after_edit;
  std::string_view mnemonic = {}, flag_setting = {};  // for Edit::set_flags
};

// Pass 1, a comparison or logical not whose truth value only feeds a branch:
//   \tmvn<T>\tr8,#0
//   \tmov<F>\tr8,#0
//   \tmovs\tr8,r8
//   \tbeq\t<label>           ->   \tb<F>\t<label>
//   (\tbne\t<label>          ->   \tb<T>\t<label>)
constexpr Rule kComparisonFolds[] = {
    {text::kBottomTrueLine, text::kBottomFalseLine, kBranchIfZero, false, Edit::remove, Edit::remove,
     Edit::condition_of_line_above},
    {text::kBottomTrueLine, text::kBottomFalseLine, kBranchIfNotZero, false, Edit::remove, Edit::remove,
     Edit::condition_of_second_above},
};

// Pass 2, a test merged into the line above it or dropped:
//   \tmov\tr8,<x>            ->   \tmovs\tr8,<x>      (and: ands)
//   \tmovs\tr8,r8
//   <flag reader>                 <flag reader>
//
//   \tmov\t<x>               ->
//   \tmovs\tr8,r8
//   <no flag reader>              <no flag reader>
constexpr Rule kTestMerges[] = {
    {"", "\tmov\tr8,", kFlagReaders, false, Edit::keep, Edit::set_flags, Edit::keep, "mov", "movs"},
    {"", "\tand\tr8,", kFlagReaders, false, Edit::keep, Edit::set_flags, Edit::keep, "and", "ands"},
    {"", "\tmov\t", kFlagReaders, true, Edit::keep, Edit::remove, Edit::keep},
    {"", "", kFlagReaders, true, Edit::keep, Edit::keep, Edit::keep},
};

// Pass 3, a logical or whose flags already are the test's:
//   \torrs\tr8,<x>           ->   \torrs\tr8,<x>
//   <its true line>
//   \tmovs\tr8,r8
//   \tbeq\t<label>                \tbeq\t<label>      (or bne)
constexpr Rule kOrFolds[] = {
    {text::kBottomLogicalOrLine, "", kConditionalBranches, false, Edit::keep, Edit::remove, Edit::keep},
};

// Lines where a reload window ends (text::ends_reload_window).
constexpr auto& kWindowEnds = text::kReloadWindowEnds;
constexpr std::string_view kStore = text::kStoreStart;
using text::kFrameTopOperand;

// Positions of the lines around an anchor.
struct AnchorWindow {
  size_t anchor, after, above;
};

bool begins_with_any(const LineText& text, size_t line, std::span<const std::string_view> prefixes) {
  for (std::string_view prefix : prefixes)
    if (text.begins_with(line, prefix)) return true;
  return false;
}

bool line_matches(const LineText& text, size_t line, std::string_view pattern) {
  return pattern.empty() || text.matches_pattern(line, pattern);
}

// Applies `rule` when the window matches it; false otherwise.
bool apply(LineText& text, const AnchorWindow& w, const Rule& rule) {
  if (begins_with_any(text, w.after, rule.after) == rule.after_reads_none) return false;
  if (!line_matches(text, w.above, rule.above)) return false;
  size_t second_above = kNoLine;
  if (!rule.second_above.empty()) {
    second_above = text.line_before(w.above);
    if (!text.matches_pattern(second_above, rule.second_above)) return false;
  }
  // The condition is read before its line goes.
  size_t condition_line = rule.after_edit == Edit::condition_of_line_above     ? w.above
                          : rule.after_edit == Edit::condition_of_second_above ? second_above
                                                                               : kNoLine;
  char condition[2] = {};
  if (condition_line != kNoLine)
    for (size_t i = 0; i < 2; ++i) condition[i] = text.byte(condition_line + text::kTruthConditionOffset + i);
  // Lines go before any line grows, so that the growth finds their room.
  // The lines that go mostly stand in a row up to the line after the test:
  // one cut (not when the test is the first line, whose `above` is the line
  // after it, nor when a second line above goes without the first).
  bool in_a_row = w.above != w.after && (rule.second_above_edit != Edit::remove ||
                                         (rule.above_edit == Edit::remove && second_above < w.above));
  if (in_a_row) {
    text.delete_lines(rule.second_above_edit == Edit::remove ? second_above
                      : rule.above_edit == Edit::remove      ? w.above
                                                             : w.anchor,
                      w.after);
  } else {
    if (rule.second_above_edit == Edit::remove) text.delete_line(second_above);
    if (rule.above_edit == Edit::remove) text.delete_line(w.above);
    text.delete_line(w.anchor);
  }
  if (condition_line != kNoLine)
    for (size_t i = 0; i < 2; ++i) text.set_byte(w.after + kBranchConditionOffset + i, condition[i]);
  if (rule.above_edit == Edit::set_flags) text.replace_first(w.above, rule.mnemonic, rule.flag_setting);
  return true;
}

// A line end or a byte of a deleted line: a line starts at the first byte
// after such bytes that is neither (a zero run stands only after a line end).
constexpr bool is_separator(char c) { return c == '\0' || is_line_end(c); }

// The common frame of passes 1 to 3: `step` gets each anchor line that a
// line follows and returns where the search for the next anchor starts. An
// anchor followed by an op label line is left alone: a branch behind the
// label may read its flags. Returns where the search goes on, or kNoLine
// when the walk ends at this anchor.
template <typename Step>
size_t visit_anchor(LineText& text, size_t anchor, Step& step) {
  size_t after = text.next_line(anchor);
  if (after == kNoLine) return kNoLine;
  if (text.begins_with(after, kOpLabelStart)) return after;
  size_t above = text.line_before(anchor);
  // At the start of the text no line stands above the test: the line after
  // it takes that place once the test goes, and the rules judge that one.
  if (text.at(above) == anchor) above = after;
  return step(AnchorWindow{anchor, after, above});
}

// Whether an anchor line starts at `p`.
bool is_anchor_line(const LineText& text, size_t p) { return text.is_line(p, kAnchor); }

// Whether an anchor of `anchors` from index `first` on stands where bytes moved.
bool moved_any(const std::vector<size_t>& anchors, size_t first, LineText::Moved moved) {
  if (moved.until <= moved.from) return false;  // no edit moved bytes
  auto at_or_after = std::lower_bound(anchors.begin() + static_cast<long>(first), anchors.end(), moved.from);
  return at_or_after != anchors.end() && moved.holds(*at_or_after);
}

// Notes `anchor`, which its visit left in place, in `trail`; a visit that
// moved the bytes of a noted anchor, or an anchor seen again, makes the
// trail no longer hold.
void note_anchor(const LineText& text, AnchorTrail& trail, size_t anchor, LineText::Moved moved) {
  if (!trail.holds) return;
  if (!trail.anchors.empty() && (anchor <= trail.anchors.back() || moved_any(trail.anchors, 0, moved))) {
    trail.holds = false;
    return;
  }
  if (!is_anchor_line(text, anchor)) return;  // rewritten: the test went
  try {
    trail.anchors.push_back(anchor);
  } catch (const std::bad_alloc&) {
    trail.holds = false;  // the walk after this one searches instead
  }
}

// Visits each anchor from `from` on in turn, found by searching the text;
// with `trail`, notes those that their visits leave.
template <typename Step>
void search_anchors(LineText& text, Step& step, size_t from, AnchorTrail* trail) {
  for (;;) {
    size_t anchor = text.find_line(from, kAnchor, kAnchorRareBytes[0], kAnchorRareBytes[1]);
    if (anchor == kNoLine) return;
    from = visit_anchor(text, anchor, step);
    LineText::Moved moved = text.take_moved();
    if (trail) note_anchor(text, *trail, anchor, moved);
    if (from == kNoLine) return;
  }
}

// The same over the anchors of a trail (in place as noted) and those that
// the visits make: a rewrite that makes a test line makes it where the
// search goes on, above the rewritten test. When a visit moves the bytes of
// an anchor still ahead, the walk searches from there on.
template <typename Step>
void walk_trail(LineText& text, Step& step, const std::vector<size_t>& anchors, AnchorTrail* record) {
  size_t from = 0;
  for (size_t next = 0;;) {
    while (next < anchors.size() && anchors[next] < from) ++next;
    // A test line where the search goes on comes first (one that a rewrite
    // made), else the next one of the trail.
    size_t anchor = text.at(from);
    if (!(is_anchor_line(text, anchor) && (next == anchors.size() || anchor < anchors[next]))) {
      if (next == anchors.size()) break;
      anchor = anchors[next++];
      if (!is_anchor_line(text, anchor)) continue;
    }
    assert(text.find_line(from, kAnchor) == anchor);
    from = visit_anchor(text, anchor, step);
    LineText::Moved moved = text.take_moved();
    if (record) note_anchor(text, *record, anchor, moved);
    if (from == kNoLine) return;
    if (moved_any(anchors, next, moved)) return search_anchors(text, step, from, record);
  }
  // No anchor stands after the last one noted, nor where the search went on.
  assert(text.find_line(from, kAnchor) == kNoLine);
}

// Runs the first rule of each of `passes` in turn that matches each
// anchor's window; the search goes on from the line above the test after a
// rewrite (a rewritten line may be a test itself), else from the line after
// it.
void run_rules(LineText& text, std::initializer_list<std::span<const Rule>> passes, const AnchorTrail* trail) {
  auto step = [&](const AnchorWindow& w) {
    for (std::span<const Rule> rules : passes)
      for (const Rule& rule : rules)
        if (apply(text, w, rule)) return w.above;
    return w.after;
  };
  if (trail && trail->holds)
    walk_trail(text, step, trail->anchors, nullptr);
  else
    search_anchors(text, step, 0, nullptr);
}

// Pass 1, a logical and whose value only feeds a branch if zero: the and's
// own branch and the branch behind the test both go to the target. The
// label the and's branch names has to be read, so this rule is code:
//   \ttst\tr8,r8
//   \tbeq\t.Lland<n>         ->   \tbeq\t<label>
//   \ttst\tr7,r7                  \ttst\tr7,r7
//   \tmvnne\tr8,#0
//   \tmoveq\tr8,#0
//   .Lland<n>:
//   \tmovs\tr8,r8
//   \tbeq\t<label>                \tbeq\t<label>
// Returns where the search goes on (the and's branch), or kNoLine when the
// window is not such an and.
size_t fold_logical_and(LineText& text, const AnchorWindow& w) {
  if (!text.begins_with(w.above, text::kLogicalAndLabel) || !text.begins_with(w.after, kBranchIfZero[0]))
    return kNoLine;
  std::optional<std::string> target = text.find_label_reference(w.after);
  if (!target) return kNoLine;
  std::string and_label(text.content_until(w.above, ':'));
  size_t true_line = text.line_before(text.line_before(w.above));
  size_t left_branch = text.line_before(text.line_before(true_line));
  for (int i = 0; i < 4; ++i) text.delete_line(true_line);  // the value lines, the label, the test
  text.replace_first(left_branch, and_label, *target);
  return left_branch;
}

static_assert(kWindowEnds[2] == "\tldr\tpc," && kReload.starts_with("\tldr\tr12") && kOpLabelStart == "C" &&
              kWindowEnds[0] == "\tbl\t" && kWindowEnds[1] == "\tb\t" && kStore == "\tstr\t");

// Whether the frame-top operand stands on the line from `at` on (a line end
// or a zero byte, which ends the last line, ends it): 16 bytes at a time,
// testing four of the operand's bytes.
bool line_holds_frame_top(const char* bytes, size_t at, size_t size) {
  constexpr size_t k = kFrameTopOperand.size();
  static_assert(kFrameTopOperand == ",[r9,#0x20]");
#if defined(__SSE2__)
  auto load = [&](size_t p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + p)); };
  auto eq = [](__m128i x, char c) { return _mm_cmpeq_epi8(x, _mm_set1_epi8(c)); };
  for (; at + 16 + k - 1 <= size; at += 16) {
    __m128i x = load(at);
    unsigned ends =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(eq(x, '\0'), eq(x, '\n')), eq(x, '\r'))));
    __m128i hit = _mm_and_si128(_mm_and_si128(eq(x, ','), eq(load(at + 1), '[')),
                                _mm_and_si128(eq(load(at + 3), '9'), eq(load(at + k - 1), ']')));
    unsigned hits = static_cast<unsigned>(_mm_movemask_epi8(hit));
    if (ends) hits &= (ends & -ends) - 1;  // before the line's end
    for (; hits; hits &= hits - 1)
      if (memcmp(bytes + at + static_cast<size_t>(__builtin_ctz(hits)), kFrameTopOperand.data(), k) == 0) return true;
    if (ends) return false;
  }
#endif
  for (; at + k <= size && !is_separator(bytes[at]); ++at)
    if (memcmp(bytes + at, kFrameTopOperand.data(), k) == 0) return true;
  return false;
}

// The start of the next line after the line at `line` (a line start), or
// kNoLine at the end of the text: past the line end and the zero bytes and
// empty lines after it.
size_t next_line_start(const char* bytes, size_t size, size_t line) {
  size_t i = text::find_line_end(bytes, line, size);
  while (i < size && is_separator(bytes[i])) ++i;
  return i < size ? i : kNoLine;
}

}  // namespace

void fold_branches(LineText& text, AnchorTrail* trail) {
  auto step = [&](const AnchorWindow& w) {
    if (size_t resume = fold_logical_and(text, w); resume != kNoLine) return resume;
    for (const Rule& rule : kComparisonFolds)
      if (apply(text, w, rule)) return w.above;
    return w.after;
  };
  search_anchors(text, step, 0, trail);
}

// One walk over the tests does both passes: a test that pass 2 leaves is
// followed by a flag reader, which no rewrite of pass 2 at a later test
// changes, and pass 3 reads no line that pass 2 changes at a later test nor
// pass 2 one that pass 3 removes at an earlier one, so each test's window
// is what the second of two walks would see.
void merge_tests_and_fold_ors(LineText& text, const AnchorTrail* trail) {
  run_rules(text, {kTestMerges, kOrFolds}, trail);
}

void remove_reloads(LineText& text) {
  const char* bytes = text.bytes().data();
  const size_t size = text.size();
  auto starts = [&](size_t line, std::string_view prefix) {
    return prefix.size() <= size - line && memcmp(bytes + line, prefix.data(), prefix.size()) == 0;
  };
  // Lines are read where they start (a line start that `next_line` or
  // `at` gave), by their first bytes.
  auto ends_window = [&](size_t line) {
    if (bytes[line] == kOpLabelStart[0]) return true;
    if (bytes[line] != '\t' || line + 1 == size) return false;
    // By the byte after the tab: "\tbl\t" and "\tb\t", the service call, a store.
    switch (bytes[line + 1]) {
      case 'b':
        return starts(line, kWindowEnds[0]) || starts(line, kWindowEnds[1]);
      case 'l':
        return starts(line, kWindowEnds[2]);
      case 's':
        break;
      default:
        return false;
    }
    return starts(line, kStore) && line_holds_frame_top(bytes, line + kStore.size(), size);
  };
  for (size_t from = 0;;) {
    size_t reload = text.find(from, kReload, kReloadRareBytes[0], kReloadRareBytes[1]);
    if (reload == kNoLine) return;
    size_t line = text.next_line(reload);
    for (;;) {
      if (line == kNoLine) {  // with the window still open
        text.ran_out();
        return;
      }
      if (starts(line, kReload)) {
        line = text.delete_line(line);
        if (line == kNoLine) {
          text.ran_out();
          return;
        }
      } else if (ends_window(line)) {
        from = line;
        break;
      } else {
        line = next_line_start(bytes, size, line);
      }
    }
  }
}

}  // namespace kivro::postpass
