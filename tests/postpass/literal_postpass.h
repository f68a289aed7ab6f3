// The post-pass done literally on one text buffer edited in place, as the
// reference that the line-array post-pass must match byte for byte.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kivro::test {

std::string literal_optimise(std::string_view text);

// `text` without its line directive lines ("\t.loc\t", then only digits and
// spaces), each with its one line end ("\n", "\r\n" or "\r"): the text the
// post-pass's rules see in one that holds them. The post-pass on `text`,
// directives left out, is the literal post-pass on this text.
std::string without_debug_directives(std::string_view text);
// The line directives that without_debug_directives leaves out of `text`.
size_t count_debug_directives(std::string_view text);

}  // namespace kivro::test
