// The post-pass done literally on one text buffer edited in place, as the
// reference that the line-array post-pass must match byte for byte.
#pragma once

#include <string>
#include <string_view>

namespace kivro::test {

std::string literal_optimise(std::string_view text);

}  // namespace kivro::test
