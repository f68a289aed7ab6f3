// One run of natcomp after the banner: load, translate, optimise, write.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "driver/loader.h"
#include "text/failure.h"
#include "text/named_labels.h"
#include "text/op_label_sites.h"

namespace kivro {

// The whole run on the command line; the failure (or notice) that main prints.
Failure run_natcomp(int argc, char** argv);

// The steps of the run after loading, into `output` (which it commits or
// discards): the program is translated and optimised a piece of about
// `piece_size` bytes of text at a time (run_natcomp's own size keeps a
// piece in the processor's caches); when some piece can't be optimised on
// its own, the whole text is translated and optimised at once.
Failure translate_to_output(ProgramImage& image, PendingOutput& output, size_t piece_size);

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
// translation gives. Not complete (what was written is of no use) when a
// piece's rules looked beyond it, leaving out an op label was not pruning
// it, the op labels found ahead were not those the walks named, memory ran
// out, or the text would outgrow what the post-pass takes on.
Pieces translate_in_pieces(const uint8_t* image, size_t image_size, size_t piece_size, const WritePiece& write);

// The post-pass on the translation in `text`, in place (with the op labels
// the translator noted as named, when given); when memory for it runs out,
// `text` stays the translation and the result is a notice.
Failure optimise_or_keep(std::string& text, const NamedLabels* named = nullptr);

// Writes a translation that was written without its op labels, with every
// one of them at its site, and puts it in place (what natcomp writes when
// the post-pass can't run); the message of the failure, or nullptr.
const msg::Message* write_with_op_labels(PendingOutput& output, const std::string& text, const OpLabelSites& sites);

// The post-pass step on a file: `text`, which the file `name` holds as
// translated, is optimised in place and written over the file in text mode
// through a temporary file put in place only when complete. Memory and open failures are
// notices (the file keeps the translation); a write failure fails the run.
Failure optimise_and_write(std::string& text, const std::string& name);

}  // namespace kivro
