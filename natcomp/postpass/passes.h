// The steps of the post-pass over a LineText, in the order they run.
#pragma once

#include <vector>

#include "line_text.h"
#include "text/named_labels.h"

namespace kivro::postpass {

// Removes the op label definitions that no token of the text names; with
// `named`, those that it does not hold.
void prune_labels(LineText& text, const NamedLabels* named = nullptr);

// The peephole passes and the compaction, on text whose labels are pruned.
void optimise_pruned(std::string& text);

// The lines the peephole passes look for, found in one search of the text
// before the first pass and kept in step with the edits (the text tracks the
// lists): each occurrence of the test of r8 and of the reload of r12. A
// listed place may have lost its line since; the passes check what stands there.
// The lists only save searches: without memory for them (`listed` false),
// the passes search the text, so running out of memory never stops the
// post-pass once it has changed the text.
struct Landmarks {
  explicit Landmarks(LineText& text);
  bool listed = true;
  std::vector<size_t> tests;       // the test line, wherever it occurs
  std::vector<size_t> made_tests;  // lines that an edit turned into a test line
  std::vector<size_t> reloads;     // the reload line, wherever it occurs
};

// The peephole passes around the tests of r8.
void fold_branches(LineText& text, Landmarks& landmarks);
void merge_tests(LineText& text, Landmarks& landmarks);
void fold_ors(LineText& text, Landmarks& landmarks);
void remove_reloads(LineText& text, Landmarks& landmarks);

}  // namespace kivro::postpass
