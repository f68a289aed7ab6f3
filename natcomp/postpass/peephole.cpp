// The peephole passes. Passes 1 to 3 look at each test of r8 (the anchor
// line) with the line after it (N) and the lines above it (B, then U and
// further up); pass 4 removes repeated reloads of r12.
#include "passes.h"
#include "text/assembly_lines.h"

namespace kivro::postpass {
namespace {

constexpr std::string_view kAnchor = text::kBottomTestLine;
constexpr size_t kAnchorRareBytes[] = {4, 5};  // "s\t"
constexpr std::string_view kOpLabelStart = "C";
constexpr std::string_view kReload = text::kReloadLine;
constexpr size_t kReloadRareBytes[] = {6, 7};  // "12"

// A test followed by a branch that uses its flags: the branch prefix and
// where the comparison rule takes the branch's new condition from.
struct BranchRow {
  std::string_view prefix;
  bool condition_of_false_line;  // else of the true line
};
constexpr BranchRow kBranches[] = {{"\tbeq\t", true}, {"\tbne\t", false}};

// Comparison and logical not: the true line, then the false line.
constexpr std::string_view kTrueLine = text::kBottomTrueLine;
constexpr std::string_view kFalseLine = text::kBottomFalseLine;
constexpr size_t kConditionOffset = text::kTruthConditionOffset;
constexpr size_t kBranchConditionOffset = 2;

// Test merging: a line into r8 that can set the flags itself.
struct MergeRow {
  std::string_view line;
  std::string_view mnemonic;
  std::string_view flag_setting;
};
constexpr MergeRow kMerges[] = {{"\tmov\tr8,", "mov", "movs"}, {"\tand\tr8,", "and", "ands"}};
constexpr std::string_view kMoveLine = "\tmov\t";
// An unconditional branch to an op label: the op there may be a branch if
// zero that reads the test's flags, so such a test counts as used.
constexpr std::string_view kJumpToOpLabel = "\tb\tC";

constexpr std::string_view kLogicalAndLabel = text::kLogicalAndLabel;
constexpr std::string_view kLogicalOrLine = text::kBottomLogicalOrLine;

// Lines where a reload window ends: call, branch, service call, op label.
constexpr std::string_view kWindowEnds[] = {"\tbl\t", "\tb\t", text::kServiceCallStart, kOpLabelStart};
// A store to the frame-top word ends one too: a reload after it reads a new value.
constexpr std::string_view kStore = "\tstr\t";
constexpr std::string_view kFrameTopAddress = "," KIVRO_FRAME_TOP_WORD;

// Positions of the lines around an anchor.
struct AnchorWindow {
  size_t anchor, next, before;
};

bool is_branch(const LineText& text, size_t line) {
  for (const BranchRow& row : kBranches)
    if (text.begins_with(line, row.prefix)) return true;
  return false;
}

// The common frame of passes 1 to 3: `rule` gets each anchor line that a
// line follows and returns where the search for the next anchor starts. An
// anchor followed by an op label line is left alone: a branch behind the
// label may read its flags.
template <typename Rule>
void for_each_anchor(LineText& text, Rule&& rule) {
  for (size_t from = 0;;) {
    size_t anchor = text.find_line(from, kAnchor, kAnchorRareBytes[0], kAnchorRareBytes[1]);
    if (anchor == kNoLine) return;
    size_t next = text.next_line(anchor);
    if (next == kNoLine) return;
    from = text.begins_with(next, kOpLabelStart) ? next
                                                 : rule(AnchorWindow{anchor, next, text.line_before(anchor)});
  }
}

// Deletes `count` lines from position `at` on (fewer at the end of the text).
void delete_lines(LineText& text, size_t at, int count) {
  for (int i = 0; i < count; ++i) text.delete_line(at);
}

// Logical and, then the test and a branch if zero: the and's own branch and
// the branch behind the test both go to the target; its value lines go.
size_t fold_logical_and(LineText& text, const AnchorWindow& w) {
  if (!text.begins_with(w.next, kBranches[0].prefix)) return w.next;
  std::optional<std::string> target = text.find_label_reference(w.next);
  if (!target) return w.next;
  std::string local_label(text.content_until(w.before, ':'));
  size_t x1 = text.line_before(w.before), x2 = text.line_before(x1);
  size_t x4 = text.line_before(text.line_before(x2));
  delete_lines(text, x2, 4);  // the value lines, the label and the test
  text.replace_first(x4, local_label, *target);
  return x4;
}

// Comparison (or logical not), then the test and a branch: the branch takes
// the comparison's condition and the value lines and the test go.
size_t fold_comparison(LineText& text, const AnchorWindow& w) {
  if (!text.matches_pattern(w.before, kFalseLine)) return w.next;
  size_t true_line = text.line_before(w.before);
  if (!text.matches_pattern(true_line, kTrueLine)) return w.next;
  for (const BranchRow& row : kBranches) {
    if (!text.begins_with(w.next, row.prefix)) continue;
    size_t source = (row.condition_of_false_line ? w.before : true_line) + kConditionOffset;
    for (size_t i = 0; i < 2; ++i) text.set_byte(w.next + kBranchConditionOffset + i, text.byte(source + i));
    delete_lines(text, true_line, 3);
    return true_line;
  }
  return w.next;
}

}  // namespace

void fold_branches(LineText& text) {
  for_each_anchor(text, [&](const AnchorWindow& w) {
    return text.begins_with(w.before, kLogicalAndLabel) ? fold_logical_and(text, w) : fold_comparison(text, w);
  });
}

void merge_tests(LineText& text) {
  for_each_anchor(text, [&](const AnchorWindow& w) {
    if (is_branch(text, w.next) || text.begins_with(w.next, kJumpToOpLabel)) {
      for (const MergeRow& row : kMerges) {
        if (!text.begins_with(w.before, row.line)) continue;
        text.delete_line(w.anchor);
        text.replace_first(w.before, row.mnemonic, row.flag_setting);
        return w.before;
      }
      return w.next;
    }
    // No branch uses the flags: the test goes, and a move that only fed it.
    text.delete_line(w.anchor);
    if (text.begins_with(w.before, kMoveLine)) text.delete_line(w.before);
    return w.before;
  });
}

void fold_ors(LineText& text) {
  for_each_anchor(text, [&](const AnchorWindow& w) {
    if (!is_branch(text, w.next) || !text.begins_with(text.line_before(w.before), kLogicalOrLine)) return w.next;
    delete_lines(text, w.before, 2);  // the or's true line and the test
    return w.before;
  });
}

void remove_reloads(LineText& text) {
  auto ends_window = [&](size_t line) {
    for (std::string_view prefix : kWindowEnds)
      if (text.begins_with(line, prefix)) return true;
    return text.begins_with(line, kStore) && text.content_until(line, '\n').find(kFrameTopAddress) != std::string_view::npos;
  };
  for (size_t from = 0;;) {
    size_t reload = text.find(from, kReload, kReloadRareBytes[0], kReloadRareBytes[1]);
    if (reload == kNoLine) return;
    size_t line = text.next_line(reload);
    for (;;) {
      if (line == kNoLine) return;
      if (text.begins_with(line, kReload)) {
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
