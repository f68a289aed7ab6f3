/*
 * Links the translation to its disassembly for debuggers. op_lines reads the offset comments of
 * the disassembly into a table from file offset to line number, and with_line_directives looks up
 * each op label of the translation in that table. Both sides meet only through the op's file
 * offset, written in lower-case hexadecimal.
 */
#include "driver/debug_lines.h"

#include <cstdio>
#include <cstring>

#include "text/assembly_lines.h"

namespace kivro {

bool debug_lines_requested(int argc, char** argv) {
  for (int i = 2; i < argc; ++i) {
    // Mirrors apply_output_option, which also looks just at the argument before. argv[1] is the
    // input, so it can't take argv[2] as a name.
    bool taken_as_name = i > 2 && argv[i - 1][0] == '-' && argv[i - 1][1] == 'o';
    if (std::strcmp(argv[i], "-g") == 0 && !taken_as_name) return true;
  }
  return false;
}

std::string disassembly_name(const std::string& output) { return output + ".kvd"; }

namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The hexadecimal number at the start of `digits` (at most 16 digits), and
// whether there was one.
bool read_hex(std::string_view digits, uint64_t& value) {
  value = 0;
  size_t n = 0;
  // Sixteen digits fill 64 bits, so the value can't overflow. Reading stops quietly at the first
  // other character, so a caller that needs digits alone must check the rest itself.
  for (; n < digits.size() && n < 16 && hex_digit(digits[n]) >= 0; ++n) value = value << 4 | hex_digit(digits[n]);
  return n > 0;
}

}  // namespace

std::vector<uint32_t> op_lines(std::string_view disassembly, size_t file_size) {
  std::vector<uint32_t> lines(file_size, 0);
  constexpr std::string_view kOpIndent = "    ", kOffsetComment = "; 0x";
  uint32_t number = 1;
  for (size_t start = 0; start < disassembly.size(); ++number) {
    size_t end = disassembly.find('\n', start);
    // A last line without a newline still counts; start then passes the end and the loop stops.
    if (end == std::string_view::npos) end = disassembly.size();
    std::string_view line = disassembly.substr(start, end - start);
    start = end + 1;
    if (!line.starts_with(kOpIndent)) continue;
    // The offset comment is the last one on the line: an operand string
    // before it may hold the same bytes, the note after it never does.
    size_t comment = line.rfind(kOffsetComment);
    uint64_t offset;
    if (comment == std::string_view::npos || !read_hex(line.substr(comment + kOffsetComment.size()), offset)) continue;
    // The first line that names an offset keeps it, and offsets beyond the file are dropped.
    if (offset < file_size && lines[offset] == 0) lines[offset] = number;
  }
  return lines;
}

std::string with_line_directives(std::string_view text, const std::vector<uint32_t>& lines) {
  std::string out;
  out.reserve(text.size() + text.size() / 2);
  size_t copied = 0;
  // Op label lines: "C", hexadecimal digits, ":", alone on their line.
  for (size_t at = text.find("\nC"); at != std::string_view::npos; at = text.find("\nC", at + 1)) {
    size_t end = text.find('\n', at + 1);
    if (end == std::string_view::npos) end = text.size();
    std::string_view label = text.substr(at + 2, end - at - 2);
    uint64_t offset;
    // The colon must be both the first non-digit and the last character: "1f:" gives 2 + 1 == 3
    // and passes, while "1:2:" gives 1 + 1 against 4 and is skipped.
    if (!label.ends_with(':') || !read_hex(label, offset) || label.find_first_not_of("0123456789abcdef") + 1 != label.size())
      continue;
    if (offset >= lines.size() || lines[offset] == 0) continue;
    // Copies up to the label's end but not its newline, which stays at the front of the next
    // stretch and so ends the directive.
    out.append(text.substr(copied, end - copied));
    out += '\n';
    out += text::kLineDirective;
    // The same file number as in file_directive; the two must agree.
    out += "1 ";
    out += std::to_string(lines[offset]);
    copied = end;
  }
  out.append(text.substr(copied));
  return out;
}

std::string file_directive(std::string_view name) {
  std::string line(text::kFileDirective);
  line += "1 \"";
  for (char c : name) {
    // Where char is signed, bytes from 0x80 up would be negative and be taken for control
    // characters; as unsigned they pass through unchanged.
    unsigned char byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      line += '\\';
      line += c;
    } else if (byte < 0x20 || byte == 0x7f) {
      char escaped[8];
      // Three digits, so that a digit following in the name isn't read as part of the escape: a
      // tab becomes \011.
      std::snprintf(escaped, sizeof escaped, "\\%03o", byte);
      line += escaped;
    } else {
      line += c;
    }
  }
  return line + "\"\n";
}

}  // namespace kivro
