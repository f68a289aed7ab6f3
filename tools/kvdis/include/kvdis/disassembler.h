// A Kivro program file back to the readable source form that kvasm reads,
// exactly: kvasm of the text gives the program's bytes again, for every file
// whose header natcomp accepts. Bytes in, text out, so that any tool can
// write a disassembly beside its own output.
//
// The text names every branch and call target "C" + its file offset in
// lower-case hexadecimal, as natcomp names op labels, and ends each op line
// with a comment holding the op's file offset ("; 0x1a4"), the offset that
// natcomp's messages and `kvasm -l` give. Bytes that are no op (unknown op
// values, an op cut off by the end of the file, bytes behind the end of the
// main part) are written as `bytes` lines with a comment saying why.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kivro {

// The source text of `program`, the whole file from its header on. Throws
// std::invalid_argument when natcomp would refuse the header (judge_header
// in opcodes/program_header.h), std::bad_alloc when memory runs out.
std::string disassemble(std::span<const uint8_t> program);

// The text with the line (counted from 1) of each line in it that writes
// an op or raw bytes, by the file offset it starts at: what a debugger
// needs to show a place in the program as a place in the text.
struct Disassembly {
  std::string text;
  std::vector<uint32_t> op_lines;  // one per byte of the program; 0 where no line starts
};
Disassembly disassemble_with_lines(std::span<const uint8_t> program);

}  // namespace kivro
