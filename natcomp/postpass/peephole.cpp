// The peephole passes. Passes 1 to 3 look at each test of r8 (the anchor
// line) with the line after it and the lines above it; their rules are rows
// of line patterns, written out as before and after. Pass 4 removes
// repeated reloads of r12.
#include <cstdint>
#include <cstring>
#include <span>

#include "passes.h"
#include "text/assembly_lines.h"

namespace kivro::postpass {
namespace {

constexpr std::string_view kAnchor = text::kBottomTestLine;
constexpr size_t kAnchorRareBytes[] = {1, 4};  // "m" and "s"
constexpr std::string_view kOpLabelStart = "C";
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

// Lines where a reload window ends: call, branch, service call, op label.
constexpr std::string_view kWindowEnds[] = {"\tbl\t", "\tb\t", text::kServiceCallStart, kOpLabelStart};
// A store to the frame-top word ends one too: a reload after it reads a new value.
constexpr std::string_view kStore = "\tstr\t";
constexpr std::string_view kFrameTopOperand = "," KIVRO_FRAME_TOP_WORD;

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
  if (rule.second_above_edit == Edit::remove) text.delete_line(second_above);
  if (rule.above_edit == Edit::remove) text.delete_line(w.above);
  text.delete_line(w.anchor);
  if (condition_line != kNoLine)
    for (size_t i = 0; i < 2; ++i) text.set_byte(w.after + kBranchConditionOffset + i, condition[i]);
  if (rule.above_edit == Edit::set_flags) text.replace_first(w.above, rule.mnemonic, rule.flag_setting);
  return true;
}

// The common frame of passes 1 to 3: `step` gets each anchor line that a
// line follows and returns where the search for the next anchor starts. An
// anchor followed by an op label line is left alone: a branch behind the
// label may read its flags.
template <typename Step>
void for_each_anchor(LineText& text, Step&& step) {
  for (size_t from = 0;;) {
    size_t anchor = text.find_line(from, kAnchor, kAnchorRareBytes[0], kAnchorRareBytes[1]);
    if (anchor == kNoLine) return;
    size_t after = text.next_line(anchor);
    if (after == kNoLine) return;
    if (text.begins_with(after, kOpLabelStart)) {
      from = after;
      continue;
    }
    size_t above = text.line_before(anchor);
    // At the start of the text no line stands above the test: the line after
    // it takes that place once the test goes, and the rules judge that one.
    if (text.at(above) == anchor) above = after;
    from = step(AnchorWindow{anchor, after, above});
  }
}

// Runs the first rule of `rules` that matches each anchor's window; the
// search goes on from the line above the test after a rewrite (a rewritten
// line may be a test itself), else from the line after it.
void run_rules(LineText& text, std::span<const Rule> rules) {
  for_each_anchor(text, [&](const AnchorWindow& w) {
    for (const Rule& rule : rules)
      if (apply(text, w, rule)) return w.above;
    return w.after;
  });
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

}  // namespace

void fold_branches(LineText& text) {
  for_each_anchor(text, [&](const AnchorWindow& w) {
    if (size_t resume = fold_logical_and(text, w); resume != kNoLine) return resume;
    for (const Rule& rule : kComparisonFolds)
      if (apply(text, w, rule)) return w.above;
    return w.after;
  });
}

void merge_tests(LineText& text) { run_rules(text, kTestMerges); }

void fold_ors(LineText& text) { run_rules(text, kOrFolds); }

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
    if (bytes[line] != '\t') return false;
    for (std::string_view end : kWindowEnds)
      if (starts(line, end)) return true;
    if (!starts(line, kStore)) return false;
    size_t end = text::find_line_end(bytes, line, size);
    std::string_view content(bytes + line, end - line);
    return content.substr(0, content.find('\0')).find(kFrameTopOperand) != std::string_view::npos;
  };
  for (size_t from = 0;;) {
    size_t reload = text.find(from, kReload, kReloadRareBytes[0], kReloadRareBytes[1]);
    if (reload == kNoLine) return;
    size_t line = text.next_line(reload);
    for (;;) {
      if (line == kNoLine) return;
      if (starts(line, kReload)) {
        if (!text.delete_line(line)) return;
        line = text.at(line);
      } else if (ends_window(line)) {
        from = line;
        break;
      } else {
        line = text.next_line(line);
      }
    }
  }
}

}  // namespace kivro::postpass
