// The assembly post-optimiser: label pruning, then the four peephole passes.
#pragma once

#include <string>
#include <string_view>

#include "platform/platform.h"

namespace kivro {

enum class PostpassStatus {
  optimised,         // the file now holds the optimised text
  left_unoptimised,  // reported (open or memory failure); the file is as translated
  io_error,          // a read or write error was reported; the file is as translated
};

// Reads `read_name`, optimises the text, writes it to `write_name` (through a
// temporary file renamed on success) with the line ends it had. Prints its
// own messages.
PostpassStatus run_postpass(const std::string& read_name, const std::string& write_name);

// The same for a text already in memory that equals the file's contents (as
// the translation just wrote it): `text` is optimised in place and written
// to `write_name`; in text mode, as the translation was, unless `mode` says otherwise.
PostpassStatus optimise_and_write(std::string& text, const std::string& write_name,
                                  platform::WriteMode mode = platform::WriteMode::text);

// The optimisation itself, on text in memory.
std::string optimise_text(std::string_view text);

}  // namespace kivro
