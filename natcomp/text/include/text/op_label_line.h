// The op label line that a translation writes before an op, and when
// leaving one out is what label pruning does to it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "text/assembly_lines.h"
#include "text/byte_scan.h"
#include "text/hex.h"

namespace kivro {

// "\nC%x:", the line end before it included. `buffer` holds the text; the
// view points into it.
inline std::string_view op_label_line(char (&buffer)[24], uint64_t offset) {
  buffer[0] = '\n';
  buffer[1] = 'C';
  char* end = put_hex(buffer + 2, offset);
  *end++ = ':';
  return std::string_view(buffer, static_cast<size_t>(end - buffer));
}

// Whether leaving out an op label that stands at `at` in `text` is what
// label pruning does to it: a line end follows, then a line. With
// `complete`, `text` ends where it ends (a line end may be its last byte);
// otherwise the byte after the line end must be there to tell. Pruning
// passes over a line directive behind the label, and over the empty lines
// after it: such an omission is not known to be pruning.
inline bool omission_is_pruning(std::string_view text, size_t at, bool complete) {
  if (at >= text.size() || !text::is_line_end(text[at])) return false;
  if (at + 1 == text.size()) return complete;
  return !text::is_line_end(text[at + 1]) && !text::is_line_directive(text.substr(at + 1));
}

}  // namespace kivro
