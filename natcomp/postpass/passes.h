// The steps of the post-pass over a LineText, in the order they run.
#pragma once

#include <cstddef>
#include <vector>

#include "line_text.h"
#include "text/named_labels.h"

namespace kivro::postpass {

// Removes the op label definitions that no token of the text names; with
// `named`, those that it does not hold.
void prune_labels(LineText& text, const NamedLabels* named = nullptr);

// The peephole passes and the compaction, on text whose labels are pruned;
// false when `text` is a piece and a rule looked beyond it.
bool optimise_pruned(std::string& text, TextPiece piece = {});

// The test lines (anchors) that pass 1 leaves, in order, so that passes 2
// and 3 need not search the text for them again. Pass 1 makes no test line
// and moves no byte behind the test it rewrites; `holds` is false when one
// of its edits moved bytes of a noted line after all (the walk of passes 2
// and 3 then searches).
struct AnchorTrail {
  std::vector<size_t> anchors;
  bool holds = true;
};

// The peephole passes around the tests of r8; pass 1 notes its trail in
// `trail`, which passes 2 and 3 then follow.
void fold_branches(LineText& text, AnchorTrail* trail = nullptr);
// Passes 2 and 3 in one walk (the test merges, then the or folds).
void merge_tests_and_fold_ors(LineText& text, const AnchorTrail* trail = nullptr);
// Pass 4: removes each reload of r12 that follows another in its window.
void remove_reloads(LineText& text);

}  // namespace kivro::postpass
