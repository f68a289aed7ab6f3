// Packing a directory tree into the image and writing the image out.
#pragma once

#include <string>

#include "image_writer.h"

namespace kivro::vandrel {

// Packs the tree at `root` depth first into `image`; a missing root gives
// the root block alone. Symbolic links are followed.
bool pack_tree(ImageWriter& image, const std::string& root, Failure& failure);

// The whole run: pack `root`, write `output`, print a message on failure.
// Returns the exit status.
int build_image(const std::string& root, const std::string& output);

}  // namespace kivro::vandrel
