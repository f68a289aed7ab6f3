// What each operand of an op may hold in the readable source form: its kind
// and the range of numbers that fits its bytes. kvasm checks operands against
// it, kvdis writes them as it names them, and the byte-code reference
// (docs/bytecode.md) prints it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "opcodes/opcodes.h"

namespace kivro {

struct OperandKind {
  enum Form { number, target, string, data } form;
  const char* name;  // "byte", "signed half", ... as the reference names it
  int64_t low = 0;   // numbers (and a target given as a file offset): the range
  int64_t high = 0;  // that the operand's bytes hold; data: the most bytes
  bool floats = false;  // a float literal is accepted too (push_word)
};

// The operands of `op` as they are written in the source form, in order.
// Inline data (layout d) is written as two: the address and the data.
std::vector<OperandKind> operand_kinds(const OpInfo& op);

// "0 to 255", "-32768 to 32767", "0 to 0xffffff": a range as messages and the
// reference write it (hexadecimal from 0x10000 on).
std::string range_text(int64_t low, int64_t high);

// Most services a program can call: ops 0x80 to 0xff call slots 0 to 127.
inline constexpr int kLastServiceSlot = 0x7f;

}  // namespace kivro
