/*
 * Prunes the op labels of a text in memory, then runs the peephole passes in place and closes the
 * gaps they leave.
 */
#include "postpass/postpass.h"

#include "line_text.h"
#include "passes.h"

namespace kivro {

void optimise(std::string& text, const NamedLabels* named) {
  if (size_t zero = text.find('\0'); zero != std::string::npos) {
    text.resize(zero);
    // The set may hold labels named only behind the cut, so pruning searches the remaining text
    // instead.
    named = nullptr;
  }
  {
    postpass::LineText lines(text);
    postpass::prune_labels(lines, named);
  }
  postpass::optimise_pruned(text);
}

bool postpass::optimise_pruned(std::string& text, TextPiece piece) {
  LineText lines(text, piece);
  fold_branches(lines);
  merge_tests_and_fold_ors(lines);
  remove_reloads(lines);
  lines.compact();
  // Even when this is false, the piece has already been edited and compacted.
  return !lines.left_piece();
}

bool optimise_pruned_translation(std::string& text, TextPiece piece) { return postpass::optimise_pruned(text, piece); }

std::string optimise_text(std::string_view text) {
  std::string result(text.substr(0, text.find('\0')));
  optimise(result);
  return result;
}

}  // namespace kivro
