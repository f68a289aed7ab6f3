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

namespace kivro {

// The source text of `program`, the whole file from its header on. Throws
// std::invalid_argument when natcomp would refuse the header (judge_header
// in opcodes/program_header.h), std::bad_alloc when memory runs out.
std::string disassemble(std::span<const uint8_t> program);

}  // namespace kivro
