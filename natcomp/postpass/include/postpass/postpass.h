// The assembly post-optimiser: label pruning, then the four peephole passes,
// on text in memory. It knows the translation only by its lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "text/named_labels.h"

namespace kivro {

// Longest text the post-pass takes on; the caller leaves a longer one as it is.
inline constexpr size_t kMaxPostpassText = INT32_MAX;

// Where a text stands in a longer one that is optimised a piece at a time:
// whether text comes before it and after it. A piece after the first begins
// with a line end, so its lines are whole.
struct TextPiece {
  bool more_before = false;
  bool more_after = false;
};

// Optimises `text` in place, cut at its first zero byte. Throws
// std::bad_alloc when memory for its tables runs out, before it changes the
// text. With `named`, the op labels that the translator wrote `text` with
// and noted as named are the ones kept, instead of the ones a scan of the
// text finds named (the same for a translation; ignored when `text` holds
// a zero byte).
void optimise(std::string& text, const NamedLabels* named = nullptr);

// The same for a translation written with the op labels that pruning keeps
// and no others: the passes run on it. `piece` tells where `text` stands
// when it is a piece of the whole translation. Returns whether the result
// is the whole text's result on the piece; false when a rule had to look
// beyond it (the text is then of no use).
bool optimise_pruned_translation(std::string& text, TextPiece piece = {});

// The same on a copy.
std::string optimise_text(std::string_view text);

}  // namespace kivro
