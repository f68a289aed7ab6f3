// The one place where vdltool writes to the console: a message of the
// catalogue, formatted with its arguments. Paths inside a message are
// written as given.
#pragma once

#include <string>
#include <string_view>

#include "messages.h"

namespace kivro::vdltool {

// Formats `message` (a printf format) with the arguments and writes it to
// standard output.
void say(const msg::Message* message, ...);

// A name or path read from an image, made safe to print: control bytes
// (below 0x20, and 0x7f) become \xNN; every other byte, GBK included, stays.
std::string printable(std::string_view path);

}  // namespace kivro::vdltool
