// One run of natcomp after the banner: load, translate, optimise, write.
#pragma once

#include <string>

#include "driver/loader.h"
#include "text/failure.h"
#include "text/named_labels.h"
#include "text/op_label_sites.h"

namespace kivro {

// The whole run on the command line; the failure (or notice) that main prints.
Failure run_natcomp(int argc, char** argv);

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
