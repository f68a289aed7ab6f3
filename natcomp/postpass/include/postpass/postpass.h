// The assembly post-optimiser: label pruning, then the four peephole passes,
// on text in memory. It knows the translation only by its lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "text/named_labels.h"
#include "text/op_label_sites.h"

namespace kivro {

// Longest text the post-pass takes on; the caller leaves a longer one as it is.
inline constexpr size_t kMaxPostpassText = INT32_MAX;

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

// The same on a copy.
std::string optimise_text(std::string_view text);

}  // namespace kivro
