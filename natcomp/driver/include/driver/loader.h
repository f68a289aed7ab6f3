// Loading and checking the byte-code program file, and the output file that
// the translation writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/platform.h"
#include "text/failure.h"
#include "text/large_array.h"

namespace kivro {

// Zeroed bytes kept behind the file's bytes in the program image.
inline constexpr size_t kImageMargin = 1024;

struct ProgramImage {
  std::unique_ptr<uint8_t[], LargeArrayDelete> bytes;  // file bytes, then kImageMargin zero bytes
  size_t file_size = 0;
  size_t size() const { return file_size + kImageMargin; }
};

// Output written to a temporary file beside its final name and put in place
// only when complete, so a failed run never leaves a partial file.
// The temporary file is removed unless committed, also when an exception (a
// failed allocation) passes by.
using PendingOutput = platform::ReplacementFile;

// Closes a complete output and puts it in place. Returns nullptr, or the
// message of the failure: a write error, or an output that can't take the
// place of an earlier one (a directory; on Windows a read-only file), which
// counts as one that can't be created.
const msg::Message* commit_output(PendingOutput& output);


// The whole load step: arguments, header check, image, output created (in
// text mode: the translation's lines end as the platform's lines do).
Failure load_program(int argc, char** argv, ProgramImage& image, PendingOutput& output);

}  // namespace kivro
