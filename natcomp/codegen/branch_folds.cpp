// The branch folding rules, applied by the translator to each test of r8 as
// soon as the line after it is written, while those lines are still at hand:
// a comparison or logical not whose truth value only feeds a branch becomes
// the branch's condition, and a logical and whose value only feeds a branch
// if zero branches to the target itself. The post-pass then starts with the
// test merges.
//
// The result is the post-pass's: its first pass visits the tests in the
// order they are written, each rule reads only the test's own line, the
// line after it and lines above it, and nothing the translator writes later
// changes those. A test whose rule would read what the translator can't
// judge here (a line above the text, or beyond the line after the test)
// makes the piece of no use (Translator::fold_unsure), and the run then
// optimises the whole text instead.
#include <cassert>
#include <cstring>
#include <string_view>

#include "codegen/translator.h"
#include "text/assembly_lines.h"

namespace kivro {
namespace {

using text::is_line_end;

constexpr std::string_view kBranchIfZero = "\tbeq\t";
constexpr std::string_view kBranchIfNotZero = "\tbne\t";
constexpr size_t kBranchConditionOffset = 2;  // "\tb" then the condition
constexpr size_t kNone = SIZE_MAX;

static_assert(text::kBottomTrueLine.size() == 12 && text::kBottomFalseLine.size() == 12 &&
              text::kBottomTrueLine.find_first_of('?') == text::kTruthConditionOffset &&
              text::kBottomTrueLine.find_last_of('?') == text::kTruthConditionOffset + 1 &&
              text::kBottomFalseLine.find_last_of('?') == text::kTruthConditionOffset + 1);

// The text as written, read and cut from its end.
struct WrittenText {
  Translator& t;

  char* bytes() const { return t.text.data(); }
  size_t end() const { return t.text_end; }

  // The start of the nearest non-empty line above the line that starts at
  // `line`, or kNone when it is the first.
  size_t line_above(size_t line) const {
    const char* b = bytes();
    while (line > 0 && is_line_end(b[line - 1])) --line;
    if (line == 0) return kNone;
    return text::last_line_end_before(b, line) + 1;  // 0 past SIZE_MAX
  }
  std::string_view line_at(size_t line) const {
    return {bytes() + line, text::find_line_end(bytes(), line, end()) - line};
  }

  bool begins_with(size_t line, std::string_view prefix) const {
    return prefix.size() <= end() - line && memcmp(bytes() + line, prefix.data(), prefix.size()) == 0;
  }
  // Whether the line at `line` begins with a true or false line of r8
  // (kBottomTrueLine, kBottomFalseLine): the bytes around the condition
  // ("?" in the pattern) are compared, the condition is not.
  bool matches(size_t line, std::string_view pattern) const {
    constexpr size_t kAt = text::kTruthConditionOffset, kAfter = kAt + 2;
    return pattern.size() <= end() - line && memcmp(bytes() + line, pattern.data(), kAt) == 0 &&
           memcmp(bytes() + line + kAfter, pattern.data() + kAfter, pattern.size() - kAfter) == 0;
  }
  // Removes the bytes from `from` to `to`; what is written behind them moves up.
  void cut(size_t from, size_t to) {
    memmove(bytes() + from, bytes() + to, end() - to);
    t.text_end -= to - from;
    if (t.omitted_at != SIZE_MAX) {
      assert(t.omitted_at >= to);
      t.omitted_at -= to - from;
    }
  }
};

bool unsure(Translator& t) {
  t.fold_unsure = true;
  return true;
}

// The logical-and rule at the test `test`, whose line above is the and's
// label and whose line after it, `after`, branches if zero:
//   \ttst\tr8,r8
//   \tbeq\t.Lland<n>         ->   \tbeq\t<label>
//   \ttst\tr7,r7                  \ttst\tr7,r7
//   \tmvnne\tr8,#0
//   \tmoveq\tr8,#0
//   .Lland<n>:
//   \tmovs\tr8,r8
//   \tbeq\t<label>                \tbeq\t<label>
__attribute__((noinline)) void fold_logical_and(WrittenText& w, size_t test, size_t label_line, size_t after) {
  Translator& t = w.t;
  // The target: the first op label named on the branch's line.
  std::string_view branch = w.line_at(after), target;
  for (size_t c = branch.find('C'); c != branch.npos; c = branch.find('C', c)) {
    size_t token_end = c;
    while (token_end < branch.size() && static_cast<unsigned char>(branch[token_end]) > 0x20) ++token_end;
    if (branch[token_end - 1] != ':') {
      target = branch.substr(c, token_end - c);
      break;
    }
    c = token_end;
  }
  // Up from the label: the two value lines, the test of the right operand
  // and the and's own branch.
  size_t up[4], line = label_line;
  for (size_t& u : up) u = line = line == kNone ? kNone : w.line_above(line);
  const size_t first_value_line = up[1], left_branch = up[3];
  // What the post-pass would look for beyond those lines: a target on a
  // later line, the and's label on a later line than its branch's, a test
  // among the lines (which it would visit after this one), or a line that
  // matters to the reloads going with the value lines.
  if (target.empty() || left_branch == kNone) {
    unsure(t);
    return;
  }
  const std::string_view label_text = w.line_at(label_line);
  const std::string_view and_label = label_text.substr(0, label_text.find(':'));
  const size_t label_at = w.line_at(left_branch).find(and_label);
  const std::vector<size_t>& tests = *t.test_lines;
  const std::string_view value_text(w.bytes() + first_value_line, test - first_value_line);
  if (label_at == std::string_view::npos || (tests.size() > 1 && tests[tests.size() - 2] >= left_branch) ||
      text::any_line(value_text, [](std::string_view line) {
        return text::is_reload(line) || text::ends_reload_window(line);
      })) {
    unsure(t);
    return;
  }
  // The target is copied before the text moves.
  char target_copy[32];
  if (target.size() > sizeof target_copy) {
    unsure(t);
    return;
  }
  const size_t target_size = target.size();
  memcpy(target_copy, target.data(), target_size);
  const size_t label_size = and_label.size();
  // The value lines, the label and the test go; the branch moves up.
  w.cut(first_value_line, after);
  t.test_lines->pop_back();
  // The and's branch names the target instead of its label.
  const size_t at = left_branch + label_at;
  if (target_size < label_size) {
    w.cut(at + target_size, at + label_size);
  } else if (target_size > label_size) {
    size_t grow = target_size - label_size;
    t.room_for(grow);
    memmove(w.bytes() + at + target_size, w.bytes() + at + label_size, w.end() - at - label_size);
    t.text_end += grow;
  }
  memcpy(w.bytes() + at, target_copy, target_size);
}

}  // namespace

bool fold_pending_test(Translator& t) {
  WrittenText w{t};
  const size_t test = t.pending_test;
  assert(test != kNone && w.begins_with(test, text::kBottomTestLine));
  assert(!t.test_lines->empty() && t.test_lines->back() == test);
  size_t after = test + text::kBottomTestLine.size();
  while (after < w.end() && is_line_end(w.bytes()[after])) ++after;
  if (after == w.end()) return false;  // no line after it yet
  t.pending_test = kNone;
  // An op label after the test is left alone: a branch behind it may read
  // the flags.
  if (w.bytes()[after] == text::kOpLabelStart[0]) return true;
  const bool if_zero = w.begins_with(after, kBranchIfZero);
  if (!if_zero && !w.begins_with(after, kBranchIfNotZero)) return true;
  const size_t above = w.line_above(test);
  if (above == kNone) return unsure(t);
  // The omitted op label behind the test, if any, is judged on the text as written.
  t.check_omitted_label();
  if (w.begins_with(above, text::kLogicalAndLabel)) {
    if (if_zero) fold_logical_and(w, test, above, after);
    return true;
  }
  // A comparison or logical not whose truth value only feeds the branch:
  //   \tmvn<T>\tr8,#0
  //   \tmov<F>\tr8,#0
  //   \tmovs\tr8,r8
  //   \tbeq\t<label>           ->   \tb<F>\t<label>
  //   (\tbne\t<label>          ->   \tb<T>\t<label>)
  if (!w.matches(above, text::kBottomFalseLine)) return true;
  const size_t true_line = w.line_above(above);
  if (true_line == kNone) return unsure(t);
  if (!w.matches(true_line, text::kBottomTrueLine)) return true;
  char condition[2];
  memcpy(condition, w.bytes() + (if_zero ? above : true_line) + text::kTruthConditionOffset, 2);
  w.cut(true_line, after);
  t.test_lines->pop_back();
  memcpy(w.bytes() + true_line + kBranchConditionOffset, condition, 2);
  return true;
}

}  // namespace kivro
