// The assembly post-optimiser: label pruning, then the four peephole passes,
// on text in memory. It knows the translation only by its lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "text/named_labels.h"
#include "text/op_label_sites.h"

namespace kivro {

// Longest text the post-pass takes on; the caller leaves a longer one as it is.
inline constexpr size_t kMaxPostpassText = INT32_MAX;

// Where a text stands in a longer one that is optimised a piece at a time:
// whether text comes before it and after it. A piece after the first begins
// with a line end, so its lines are whole.
struct TextPiece {
  bool more_before = false;
  bool more_after = false;
  // When the writer of the text knows them: the position of every test of
  // r8 ("\tmovs\tr8,r8" lines) in it, in order, so that they need not be
  // searched for.
  const std::vector<size_t>* test_lines = nullptr;
  // The writer left out each reload of r12 that pass 4 would remove (see
  // text::ends_reload_window), and so pass 4 is not run.
  bool reloads_left_out = false;
  // The writer applied the branch folding rules (pass 1) as it wrote the
  // text, and `test_lines` holds the tests that they left.
  bool branches_folded = false;
};

// Optimises `text` in place, cut at its first zero byte. Throws
// std::bad_alloc when memory for its tables runs out, before it changes the
// text. With `named`, the op labels that the translator wrote `text` with
// and noted as named are the ones kept, instead of the ones a scan of the
// text finds named (the same for a translation; ignored when `text` holds
// a zero byte).
void optimise(std::string& text, const NamedLabels* named = nullptr);

// The same for a translation written without its op labels, which
// `sites` notes: the named ones are written in (the text grows) and the
// passes run on. Throws std::bad_alloc, before it changes the text, when
// memory runs out.
void optimise_translation(std::string& text, const OpLabelSites& sites, const NamedLabels& named);

// The same for a translation written with the op labels that pruning keeps
// and no others: the passes run on it. `piece` tells where `text` stands
// when it is a piece of the whole translation. Returns whether the result
// is the whole text's result on the piece; false when a rule had to look
// beyond it (the text is then of no use).
bool optimise_pruned_translation(std::string& text, TextPiece piece = {});

// The same on a copy.
std::string optimise_text(std::string_view text);

}  // namespace kivro
