// The steps of the post-pass over a LineText, in the order they run.
#pragma once

#include <cstddef>

#include "line_text.h"
#include "text/named_labels.h"

namespace kivro::postpass {

// Removes the op label definitions that no token of the text names; with
// `named`, those that it does not hold.
void prune_labels(LineText& text, const NamedLabels* named = nullptr);

// The peephole passes and the compaction, on text whose labels are pruned;
// false when `text` is a piece and a rule looked beyond it.
bool optimise_pruned(std::string& text, TextPiece piece = {});

// Pass 1, the branch folds.
void fold_branches(LineText& text);
// Passes 2 and 3 in one walk (the test merges, then the or folds).
void merge_tests_and_fold_ors(LineText& text);
// Pass 4: removes each reload of r12 that follows another in its window.
void remove_reloads(LineText& text);

}  // namespace kivro::postpass
