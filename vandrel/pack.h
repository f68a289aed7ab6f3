// Packing a directory tree into the image and writing the image out.
#pragma once

#include <functional>
#include <string>

#include "image_writer.h"

namespace kivro::vandrel {

// Packs the tree at `root` depth first into `image`; a missing root gives
// the root block alone. Symbolic links are followed.
bool pack_tree(ImageWriter& image, const std::string& root, Failure& failure);

// Called with a directory's path once its entries are listed and before any
// of them is opened; tests use it to change the tree in between.
inline std::function<void(const std::string& path)> after_listing;

// The whole run: pack `root`, write `output`, print a message on failure.
// Returns the exit status.
int build_image(const std::string& root, const std::string& output);

}  // namespace kivro::vandrel
