// kvdis on arbitrary bytes: kvasm of the disassembly gives the program's
// bytes again, and each line's offset comment is the offset kvasm lists for
// that line. An input whose header natcomp would refuse gets the required
// header bits set (the bits natcomp does not examine stay as they came), so
// that every input reaches the disassembler.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "bytecode/source_assembler.h"
#include "kvdis/disassembler.h"
#include "opcodes/program_header.h"

namespace {

// The offset in a line's "; 0x1a4" comment (behind any string), or -1.
long comment_offset(const std::string& text, size_t start, size_t end) {
  if (start == end || text[start] == ';') return -1;
  size_t quote = text.rfind('"', end);
  size_t from = quote != std::string::npos && quote >= start ? quote : start;
  size_t at = text.find("; 0x", from);
  if (at == std::string::npos || at >= end) return -1;
  return std::stol(text.substr(at + 2, end - at - 2), nullptr, 16);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kivro;
  std::vector<uint8_t> program(data, data + size);
  if (judge_header(program.data(), program.size()) != HeaderVerdict::ok) {
    if (program.size() < kHeaderSize) program.resize(kHeaderSize);
    for (size_t i = 0; i < kHeaderSize; ++i)
      program[i] = static_cast<uint8_t>((program[i] & kFreeHeaderBits[i]) | (kPlainHeader[i] & ~kFreeHeaderBits[i]));
  }
  std::string text = disassemble(program);
  Assembly assembly;
  try {
    assembly = assemble(text);
  } catch (const SourceError&) {
    __builtin_trap();
  }
  if (assembly.bytes != program) __builtin_trap();
  size_t line = 0;
  for (size_t start = 0; start < text.size(); ++line) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    long offset = comment_offset(text, start, end);
    if (offset >= 0 && (line >= assembly.line_offsets.size() || assembly.line_offsets[line] != offset))
      __builtin_trap();
    start = end + 1;
  }
  return 0;
}
