/*
 * Formats a message in memory, then writes it to standard output in one call; also escapes control
 * bytes in paths.
 */
#include "console.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

namespace kivro::vdltool {

void say(const msg::Message* message, ...) {
  // The catalogue's GBK bytes are what every console gets for now.
  const char* format = message->gbk;
  va_list args;
  va_start(args, message);
  va_list again;
  // The measuring pass uses up args, so the second needs its own copy.
  va_copy(again, args);
  int length = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  if (length > 0) {
    std::vector<char> text(static_cast<size_t>(length) + 1);
    std::vsnprintf(text.data(), text.size(), format, again);
    std::fwrite(text.data(), 1, static_cast<size_t>(length), stdout);
  }
  va_end(again);
}

std::string printable(std::string_view path) {
  static const char hex[] = "0123456789abcdef";
  std::string out;
  out.reserve(path.size());
  for (char c : path) {
    // As a signed char, a GBK byte such as 0xb0 would be negative and pass for a control byte.
    auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7f) {
      out += "\\x";
      out += hex[b >> 4];
      out += hex[b & 15];
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace kivro::vdltool
