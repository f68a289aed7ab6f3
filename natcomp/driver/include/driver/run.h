// One run of natcomp after the banner: load, translate, optimise, write.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "driver/loader.h"
#include "text/failure.h"
#include "text/named_labels.h"

namespace kivro {

// The whole run on the command line; the failure (or notice) that main prints.
Failure run_natcomp(int argc, char** argv);

// What natcomp -g adds to a run: the line of each op in the program's
// disassembly, by file offset, for the line directives; the output's first
// line, which names the disassembly's file; and that file, written and put
// in place just before the output.
struct DebugLines {
  std::vector<uint32_t> op_lines;
  std::string file_directive;
  PendingOutput listing;
};

// The steps of the run after loading, into `output` (which it commits or
// discards, with `debug` its listing first): the program is translated and
// optimised a piece of about `piece_size` bytes of text at a time
// (run_natcomp's own size keeps a piece in the processor's caches); when
// some piece can't be optimised on its own, the whole text is translated
// and optimised at once, as one piece whose labels the post-pass prunes.
// When memory for that runs out, the translation is written as it is, with
// a notice.
Failure translate_to_output(ProgramImage& image, PendingOutput& output, size_t piece_size, DebugLines* debug = nullptr);

// Writes a piece of output; false on a write error.
using WritePiece = std::function<bool(std::string_view)>;

// The outcome of translate_in_pieces.
struct Pieces {
  bool complete = false;  // false: what was written is of no use
  Failure failure;        // of the translation
  bool written = true;    // false: a write failed
};

// Translates the program `image` (`image_size` bytes with the margin) and
// optimises its text a piece at a time, handing each piece to `write` once
// it is optimised: the pieces make up the text that optimising the whole
// translation gives. The op labels that the ahead scan finds unnamed are
// left out as they come (what label pruning does to them), and each piece
// goes through the post-pass passes. Not complete (what was written is of
// no use) when a piece's rules looked beyond it, leaving out an op label
// was not pruning it, the op labels found ahead were not those the walks
// named, the pool line at a cut did not stay as it was, memory ran out, or
// the text would outgrow what the post-pass takes on.
// With `op_lines`, the text holds the line directives of natcomp -g.
Pieces translate_in_pieces(const uint8_t* image, size_t image_size, size_t piece_size, const WritePiece& write,
                           std::span<const uint32_t> op_lines = {});

}  // namespace kivro
