// The peephole passes, after label pruning, each a walk over the text:
//
//   pass 1     the branch folds (kBranchFolds)
//   passes 2-3 the test merges, then the or folds (kTestMerges, kOrFolds), in
//              one walk
//   pass 4     the removal of repeated reloads of r12 (remove_reloads)
//
// Passes 1 to 3 look at each test of r8 (the anchor, "\tmovs\tr8,r8") in
// text order. A rule is a row: patterns for the lines of its window, then
// what it does to each of them, in the form copt writes rules. Where a row
// can't say what a rule does, the row names a piece of code (RuleCode) that
// does it; each rule exists once, here.
//
// A rule's window, and all it may read: the anchor, the line after it and
// up to two lines above it (the logical-and fold's code reads up to five
// lines above it). Lines are read by their first bytes; a deleted line is
// absent (LineText passes over it), and so is any line that LineText
// passes over.
//
// What a rule may change: the lines of its window and nothing else; it
// deletes the anchor (every rule that matches does), and it may delete
// lines above it, set the flags on the line above, put a condition into
// the branch after it, or (the logical-and fold) put a label into a branch
// above it.
//
// The invariants a new rule must keep, and what checks them:
// - A rule matches only when the line after the anchor is no op label
//   line: a branch behind the label may read the flags (visit_anchor).
// - After a rule matched, the search goes on from where the rule says (the
//   line above the anchor for a row: a rewritten line may be an anchor
//   itself); otherwise from the line after the anchor. So a walk sees each
//   window as the text stands when it gets there.
// - Passes 2 and 3 share a walk: a test that pass 2 leaves is followed by a
//   flag reader, which no rewrite at a later test changes, and pass 3 reads
//   no line that pass 2 changes at a later test. A new rule in that walk
//   must keep this, or go into a walk of its own.
// - A rule reads no line beyond its window: on a piece of a longer text,
//   a line looked for above its first line or below its last makes the
//   piece of no use (LineText::left_piece, checked in every build: the run
//   then optimises the whole text at once).
// - No rule changes the pool line behind an unconditional branch, where a
//   piece is cut (checked in every build by the writer of the pieces).
// - The literal post-pass of the tests (tests/postpass) is the oracle: a
//   new rule goes there too, as plain text edits, and into the rules test
//   and its golden cases.
//
// To add a rule: write its row into the table of its pass (or its code, when
// a row can't say it, named in its row), with the lines before and after
// as a comment above it; add it to the literal post-pass; add a before and
// after case to tests/postpass/rules_test.cpp.
#include <algorithm>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>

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

// Positions of the lines around an anchor.
struct AnchorWindow {
  size_t anchor, after, above;
};

// What a row does to one line of its window (the anchor itself always goes).
enum class Edit : uint8_t {
  keep,
  remove,
  set_flags,                  // the line's mnemonic takes the "s" that sets the flags
  condition_of_line_above,    // the branch takes the condition of the line above the test
  condition_of_second_above,  // ... of the line above that
};

// A rule's own code: applies the rule to the window when it matches and
// returns where the search goes on; kNoLine, with nothing changed, when it
// does not match.
using RuleCode = size_t (*)(LineText& text, const AnchorWindow& w);

// A rule around a test of r8: patterns for the two lines above the test ("?"
// stands for any byte, "" for any line, each matched as a line start) and
// for the line after it, which must begin with one of `after` (with
// `after_reads_none`: with none of them); then the edit of each line. Or,
// with `code`, the code that does the rule.
struct Rule {
  std::string_view second_above = {}, above = {};
  std::span<const std::string_view> after = {};
  bool after_reads_none = false;
  Edit second_above_edit = Edit::keep, above_edit = Edit::keep, after_edit = Edit::keep;
  std::string_view mnemonic = {}, flag_setting = {};  // for Edit::set_flags
  RuleCode code = nullptr;
};

size_t fold_logical_and(LineText& text, const AnchorWindow& w);

// Pass 1, the branch folds.
//
// A logical and whose value only feeds a branch if zero: the and's own
// branch and the branch behind the test both go to the target. The label
// that the and's branch names is read from the line after the test and
// written into a line five above it: code (fold_logical_and).
//   \ttst\tr8,r8
//   \tbeq\t.Lland<n>         ->   \tbeq\t<label>
//   \ttst\tr7,r7                  \ttst\tr7,r7
//   \tmvnne\tr8,#0
//   \tmoveq\tr8,#0
//   .Lland<n>:
//   \tmovs\tr8,r8
//   \tbeq\t<label>                \tbeq\t<label>
//
// A comparison or logical not whose truth value only feeds a branch:
//   \tmvn<T>\tr8,#0
//   \tmov<F>\tr8,#0
//   \tmovs\tr8,r8
//   \tbeq\t<label>           ->   \tb<F>\t<label>
//   (\tbne\t<label>          ->   \tb<T>\t<label>)
constexpr Rule kBranchFolds[] = {
    {.code = fold_logical_and},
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
//
// Pass 3, a logical or whose flags already are the test's:
//   \torrs\tr8,<x>           ->   \torrs\tr8,<x>
//   <its true line>
//   \tmovs\tr8,r8
//   \tbeq\t<label>                \tbeq\t<label>      (or bne)
//
// The two passes share a walk: each window takes the first row that matches.
constexpr Rule kTestMergesAndOrFolds[] = {
    {"", "\tmov\tr8,", kFlagReaders, false, Edit::keep, Edit::set_flags, Edit::keep, "mov", "movs"},
    {"", "\tand\tr8,", kFlagReaders, false, Edit::keep, Edit::set_flags, Edit::keep, "and", "ands"},
    {"", "\tmov\t", kFlagReaders, true, Edit::keep, Edit::remove, Edit::keep},
    {"", "", kFlagReaders, true, Edit::keep, Edit::keep, Edit::keep},
    {text::kBottomLogicalOrLine, "", kConditionalBranches, false, Edit::keep, Edit::remove, Edit::keep},
};

bool begins_with_any(const LineText& text, size_t line, std::span<const std::string_view> prefixes) {
  for (std::string_view prefix : prefixes)
    if (text.begins_with(line, prefix)) return true;
  return false;
}

bool line_matches(const LineText& text, size_t line, std::string_view pattern) {
  return pattern.empty() || text.matches_pattern(line, pattern);
}

// The one matcher of the rows: applies `rule` when the window matches it;
// false otherwise.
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

// The logical-and fold of pass 1 (see kBranchFolds).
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

// A line end or a byte of a deleted line: a line starts at the first byte
// after such bytes that is neither (a zero run stands only after a line end).
constexpr bool is_separator(char c) { return c == '\0' || is_line_end(c); }

// One walk of passes 1 to 3: each anchor's window gets the first of `rules`
// that matches it. An anchor followed by an op label line is left alone: a
// branch behind the label may read its flags.
void run_rules(LineText& text, std::span<const Rule> rules) {
  for (size_t from = 0;;) {
    size_t anchor = text.find_line(from, kAnchor, kAnchorRareBytes[0], kAnchorRareBytes[1]);
    if (anchor == kNoLine) return;
    size_t after = text.next_line(anchor);
    if (after == kNoLine) return;
    from = after;
    if (text.begins_with(after, kOpLabelStart)) continue;
    size_t above = text.line_before(anchor);
    // At the start of the text no line stands above the test: the line after
    // it takes that place once the test goes, and the rules judge that one.
    if (text.at(above) == anchor) above = after;
    const AnchorWindow w{anchor, after, above};
    for (const Rule& rule : rules) {
      if (rule.code) {
        if (size_t resume = rule.code(text, w); resume != kNoLine) {
          from = resume;
          break;
        }
      } else if (apply(text, w, rule)) {
        from = above;
        break;
      }
    }
  }
}

// Lines where a reload window ends (see text::kReloadWindowEnds).
constexpr auto& kWindowEnds = text::kReloadWindowEnds;
constexpr std::string_view kStore = text::kStoreStart;
using text::kFrameTopOperand;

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

void fold_branches(LineText& text) { run_rules(text, kBranchFolds); }

void merge_tests_and_fold_ors(LineText& text) { run_rules(text, kTestMergesAndOrFolds); }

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
