// Recreating an image's tree in a directory.
#pragma once

#include <span>
#include <string>

#include "image.h"

namespace kivro::vdltool {

// Why an extraction stopped: the message and the path that fills its %s.
struct ExtractFailure {
  const msg::Message* message = nullptr;
  std::string subject;
};

// Creates the directories and files of `contents` under `dir` (created when
// missing), in image order, file bytes exactly. `contents` must have no fatal
// problem: every name is then one plain path component. Existing
// directories are entered (never through a link); an existing file stops the
// run unless `replace` is set. Stops at the first failure; the files written
// before it stay, each complete.
bool extract_tree(std::span<const uint8_t> image, const Contents& contents, const std::string& dir, bool replace,
                  ExtractFailure& failure);

}  // namespace kivro::vdltool
