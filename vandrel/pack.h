// Packing a directory tree into the image and writing the image out.
#pragma once

#include <string>

#include "image.h"

namespace kivro::vandrel {

// Packs the tree at `root` depth first into `image`; a missing root gives
// the root block alone. Symbolic links are followed.
bool pack_tree(ImageBuffer& image, const std::string& root, Failure& failure);

// Writes `size` bytes to `name` through a temporary file in the same
// directory, renamed only when everything was written.
bool write_output(const std::string& name, const uint8_t* data, size_t size, Failure& failure);

// The whole run: pack `root`, write `output`, print a message on failure.
// Returns the exit status.
int build_image(const std::string& root, const std::string& output);

}  // namespace kivro::vandrel
