/*
 * Detects the -g request, then turns the output's name into the listing's name and that into a
 * quoted assembler directive.
 */
#include "driver/debug_lines.h"

#include <cstdio>
#include <cstring>

#include "text/assembly_lines.h"

namespace kivro {

bool debug_lines_requested(int argc, char** argv) {
  for (int i = 2; i < argc; ++i) {
    // argv[1] is the input, so even one beginning "-o" doesn't claim argv[2].
    bool taken_as_name = i > 2 && argv[i - 1][0] == '-' && argv[i - 1][1] == 'o';
    if (std::strcmp(argv[i], "-g") == 0 && !taken_as_name) return true;
  }
  return false;
}

std::string disassembly_name(const std::string& output) { return output + ".kvd"; }

std::string file_directive(std::string_view name) {
  std::string line(text::kFileDirective);
  line += text::kListingFileNumber;
  line += '"';
  for (char c : name) {
    unsigned char byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      line += '\\';
      line += c;
    } else if (byte < 0x20 || byte == 0x7f) {
      char escaped[8];
      // Three digits, zero-padded, keep a digit that follows in the name out of the escape: a line
      // feed gives \012.
      std::snprintf(escaped, sizeof escaped, "\\%03o", byte);
      line += escaped;
    } else {
      line += c;
    }
  }
  return line + "\"\n";
}

}  // namespace kivro
