#include "postpass/postpass.h"

#include "line_text.h"
#include "passes.h"

namespace kivro {

void optimise(std::string& text, const NamedLabels* named) {
  if (size_t zero = text.find('\0'); zero != std::string::npos) {
    text.resize(zero);
    named = nullptr;
  }
  {
    postpass::LineText lines(text);
    postpass::prune_labels(lines, named);
  }
  postpass::optimise_pruned(text);
}

void postpass::optimise_pruned(std::string& text) {
  LineText lines(text);
  Landmarks landmarks(lines);
  fold_branches(lines, landmarks);
  merge_tests(lines, landmarks);
  fold_ors(lines, landmarks);
  remove_reloads(lines, landmarks);
  lines.compact();
}

std::string optimise_text(std::string_view text) {
  std::string result(text.substr(0, text.find('\0')));
  optimise(result);
  return result;
}

}  // namespace kivro
