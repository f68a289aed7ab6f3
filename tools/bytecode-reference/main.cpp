// bytecode-reference: prints the byte-code reference (docs/bytecode.md) as
// Markdown, made from the op table that natcomp translates by
// (kOpTableFile below) and the operand ranges that kvasm checks
// (opcodes/include/opcodes/operands.h). Only the one-line meanings are written here; an op
// of the table without one stops the program with status 1.
//
//   bytecode-reference            the document on standard output
//   bytecode-reference -o FILE    the document into FILE (replaced when complete)
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>

#include "opcodes/operands.h"
#include "opcodes/opcodes.h"

namespace {

// The header that holds the op table, from the top of the source tree, as the
// document names it; change it with the include above.
constexpr const char* kOpTableFile = "opcodes/include/opcodes/opcodes.h";

using kivro::Op;

struct Description {
  const char* operands;  // names of the operands, blank-separated
  const char* meaning;   // one line; t is the top entry, l the entry below it
};

// The meaning of every op of the table. Values read from memory are zero-
// extended bytes, sign-extended halfwords and words; VM addresses count from
// r9, frame offsets from r10 (the current frame).
const std::map<Op, Description>& descriptions() {
  using namespace kivro;
  static const std::map<Op, Description> table = {
      {OP_PUSH_BYTE, {"value", "push the value"}},
      {OP_PUSH_HALF, {"value", "push the value, sign-extended to 32 bits"}},
      {OP_PUSH_WORD, {"value", "push the value; a float literal gives the bits of the IEEE single"}},
      {OP_LOAD_GLOBAL_BYTE, {"a", "push the byte at VM address a"}},
      {OP_LOAD_GLOBAL_HALF, {"a", "push the halfword at VM address a"}},
      {OP_LOAD_GLOBAL_WORD, {"a", "push the word at VM address a"}},
      {OP_LOAD_GLOBAL_INDEXED_BYTE, {"a", "t = the byte at VM address t + a (t is a byte offset, never scaled)"}},
      {OP_LOAD_GLOBAL_INDEXED_HALF, {"a", "t = the halfword at VM address t + a"}},
      {OP_LOAD_GLOBAL_INDEXED_WORD, {"a", "t = the word at VM address t + a"}},
      {OP_PUSH_STRING, {"text", "push the VM address of the string, whose bytes stay in the code"}},
      {OP_LOAD_LOCAL_BYTE, {"a", "push the byte at frame offset a"}},
      {OP_LOAD_LOCAL_HALF, {"a", "push the halfword at frame offset a"}},
      {OP_LOAD_LOCAL_WORD, {"a", "push the word at frame offset a"}},
      {OP_LOAD_LOCAL_INDEXED_BYTE, {"a", "t = the byte at frame offset t + a"}},
      {OP_LOAD_LOCAL_INDEXED_HALF, {"a", "t = the halfword at frame offset t + a"}},
      {OP_LOAD_LOCAL_INDEXED_WORD, {"a", "t = the word at frame offset t + a"}},
      {OP_GLOBAL_INDEXED_ADDR, {"a", "t = t + a"}},
      {OP_LOCAL_INDEXED_ADDR, {"a", "t = the VM address of frame offset t + a"}},
      {OP_LOCAL_ADDR, {"a", "push the VM address of frame offset a"}},
      {OP_NEG, {"", "t = -t"}},
      {OP_ADD, {"", "l = l + t"}},
      {OP_SUB, {"", "l = l - t"}},
      {OP_AND, {"", "l = l AND t (bitwise)"}},
      {OP_OR, {"", "l = l OR t (bitwise)"}},
      {OP_NOT, {"", "t = NOT t (bitwise complement)"}},
      {OP_XOR, {"", "l = l XOR t (bitwise)"}},
      {OP_LOGICAL_AND, {"", "l = true if l and t are both non-zero"}},
      {OP_LOGICAL_OR, {"", "l = true if l or t is non-zero"}},
      {OP_LOGICAL_NOT, {"", "t = true if t is zero"}},
      {OP_MUL, {"", "l = l * t"}},
      {OP_DIV, {"", "l = l / t, signed, rounded toward zero (`__divsi3`)"}},
      {OP_MOD, {"", "l = the remainder of l / t, with the sign of l (`__modsi3`)"}},
      {OP_SHL, {"", "l = l shifted left by t"}},
      {OP_SHR, {"", "l = l shifted right by t, zeros entering"}},
      {OP_CMP_EQ, {"", "l = true if l = t"}},
      {OP_CMP_NE, {"", "l = true if l != t"}},
      {OP_CMP_LE, {"", "l = true if l <= t (signed)"}},
      {OP_CMP_GE, {"", "l = true if l >= t (signed)"}},
      {OP_CMP_GT, {"", "l = true if l > t (signed)"}},
      {OP_CMP_LT, {"", "l = true if l < t (signed)"}},
      {OP_LOAD_INDIRECT_BYTE, {"", "t = the byte at VM address t"}},
      {OP_TEST, {"", "set the condition flags from t for the `jump_if_zero` that follows; empties the stack"}},
      {OP_JUMP_IF_ZERO, {"target", "branch to target if the `test` before saw zero"}},
      {OP_JUMP, {"target", "branch to target; ends the initialisation segment"}},
      {OP_SET_FRAME_TOP, {"a", "the next frame begins at VM address a (sets the frame-top word)"}},
      {OP_CALL, {"target", "call the function at target; its result is pushed unless `clear_stack` follows"}},
      {OP_FUNC_ENTER, {"size", "start of a function: opens a frame of size bytes at the frame top"}},
      {OP_RETURN, {"", "return from the function; a single stack entry is its result"}},
      {OP_CALL_SERVICE_13, {"", "set the word at frame top + 8 to 0, then call service slot 13; pushes nothing"}},
      {OP_COPY_INLINE_DATA, {"a data", "copy the data bytes, which stay in the code, to VM address a (`memcpy`)"}},
      {OP_ADD_IMM, {"v", "t = t + v"}},
      {OP_SUB_IMM, {"v", "t = t - v"}},
      {OP_MUL_IMM, {"v", "t = t * v"}},
      {OP_DIV_IMM, {"v", "t = t / v, signed, rounded toward zero"}},
      {OP_MOD_IMM, {"v", "t = the remainder of t / v, with the sign of t"}},
      {OP_SHL_IMM, {"n", "t = t shifted left by n; 0 when n is 32 or more"}},
      {OP_SHR_IMM, {"n", "t = t shifted right by n, zeros entering; 0 when n is 32 or more"}},
      {OP_CMP_EQ_IMM, {"v", "t = true if t = v"}},
      {OP_CMP_NE_IMM, {"v", "t = true if t != v"}},
      {OP_CMP_GT_IMM, {"v", "t = true if t > v (signed)"}},
      {OP_CMP_LT_IMM, {"v", "t = true if t < v (signed)"}},
      {OP_CMP_GE_IMM, {"v", "t = true if t >= v (signed)"}},
      {OP_CMP_LE_IMM, {"v", "t = true if t <= v (signed)"}},
      {OP_LOAD_INDIRECT_HALF, {"", "t = the halfword at VM address t"}},
      {OP_LOAD_INDIRECT_WORD, {"", "t = the word at VM address t"}},
      {OP_INT_TO_FLOAT, {"", "t = the integer t as a float"}},
      {OP_FLOAT_TO_INT, {"", "t = the float t as an integer, rounded toward zero"}},
      {OP_FADD, {"", "l = l + t (floats)"}},
      {OP_FADD_FLOAT_INT, {"", "l = l + float(t) (l a float, t an integer)"}},
      {OP_FADD_INT_FLOAT, {"", "l = float(l) + t (l an integer, t a float)"}},
      {OP_FSUB, {"", "l = l - t (floats)"}},
      {OP_FSUB_FLOAT_INT, {"", "l = l - float(t)"}},
      {OP_FSUB_INT_FLOAT, {"", "l = float(l) - t"}},
      {OP_FMUL, {"", "l = l * t (floats)"}},
      {OP_FMUL_FLOAT_INT, {"", "l = l * float(t)"}},
      {OP_FMUL_INT_FLOAT, {"", "l = float(l) * t"}},
      {OP_FDIV, {"", "l = l / t (floats)"}},
      {OP_FDIV_FLOAT_INT, {"", "l = l / float(t)"}},
      {OP_FDIV_INT_FLOAT, {"", "l = float(l) / t"}},
      {OP_FNEG, {"", "t = 0.0 - t (float)"}},
      {OP_FCMP_LT, {"", "l = true if l < t (floats)"}},
      {OP_FCMP_GT, {"", "l = true if l > t (floats)"}},
      {OP_FCMP_EQ, {"", "l = true if l = t (floats)"}},
      {OP_FCMP_NE, {"", "l = true if l != t (floats)"}},
      {OP_FCMP_LE, {"", "l = true if l <= t (floats)"}},
      {OP_FCMP_GE, {"", "l = true if l >= t (floats)"}},
      {OP_FABS, {"", "t = t with bit 31 cleared: the absolute value of a float"}},
      {OP_NARROW_BYTE, {"", "t = t AND 0xff"}},
      {OP_NARROW_SHORT, {"", "t = the low 16 bits of t, sign-extended"}},
      {OP_STORE, {"mode", "store t at address l (mode byte below); t, not narrowed, replaces both"}},
      {OP_ADDR_ADD_OFFSET, {"a", "t = t + a"}},
      {OP_INC_DEC, {"mode", "add or subtract 1 at address t (mode byte below); t = the new or old value"}},
      {OP_STORE_ARG, {"k", "store t at frame top + k and pop it: the called function's frame offset k"}},
      {OP_CLEAR_STACK, {"", "drop every entry; a call just before it pushes no result"}},
  };
  return table;
}

std::string hex(unsigned value) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "0x%02x", value);
  return buffer;
}

std::string spelling(const kivro::OpInfo& op) {
  std::string name = op.name + 3;  // without "OP_"
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return name;
}

// "1", "4", "2+n" (string and its zero byte), "6+N" (inline data).
std::string size_of(const kivro::OpInfo& op) {
  size_t fixed = 1;
  std::string extra;
  for (const char* layout = op.operands; *layout; ++layout) {
    fixed += kivro::operand_size(*layout);
    if (*layout == 'z') fixed += 1, extra = "+n";
    if (*layout == 'd') fixed += 5, extra = "+N";
  }
  return std::to_string(fixed) + extra;
}

std::string operand_text(const kivro::OperandKind& kind) {
  switch (kind.form) {
    case kivro::OperandKind::string: return "string (no zero byte)";
    case kivro::OperandKind::data: return "string or [byte list], at most " + std::to_string(kind.high) + " bytes";
    case kivro::OperandKind::target: return "label, or file offset " + kivro::range_text(kind.low, kind.high);
    case kivro::OperandKind::number: break;
  }
  std::string text = std::string(kind.name) + " " + kivro::range_text(kind.low, kind.high);
  if (kind.floats) text += ", or a float literal";
  return text;
}

// "2 → 1": the op takes two entries and leaves one in their place.
std::string stack_effect(const kivro::OpInfo& op) {
  if (op.clears) return op.pops ? std::to_string(op.pops) + " → empty" : "→ empty";
  if (op.pushes == kivro::kResultPushRule) return std::to_string(op.pops) + " → 1*";
  return std::to_string(op.pops) + " → " + std::to_string(op.pushes);
}

bool write_reference(std::ostream& out) {
  using namespace kivro;
  const auto& table = descriptions();
  std::ostringstream ops;
  bool complete = true;
  for (const OpInfo* op = op_list_begin(); op != op_list_end(); ++op) {
    auto it = table.find(static_cast<Op>(op->value));
    if (it == table.end()) {
      std::cerr << "bytecode-reference: " << op->name << " has no description in tools/bytecode-reference/main.cpp\n";
      complete = false;
      continue;
    }
    std::vector<OperandKind> kinds = operand_kinds(*op);
    std::istringstream names(it->second.operands);
    std::string source = "`" + spelling(*op), operands;
    for (const OperandKind& kind : kinds) {
      std::string name;
      names >> name;
      source += " " + name;
      operands += (operands.empty() ? "" : "; ") + name + ": " + operand_text(kind);
    }
    ops << "| " << hex(op->value) << " | " << source << "` | " << size_of(*op) << " | "
        << (operands.empty() ? "-" : operands) << " | " << stack_effect(*op) << " | " << it->second.meaning << " |\n";
  }
  if (!complete) return false;
  if (table.size() != static_cast<size_t>(op_list_end() - op_list_begin())) {
    std::cerr << "bytecode-reference: a description names an op twice\n";
    return false;
  }
  // Runs of three or more values are written as ranges: "0x73-0x7f".
  std::string unassigned;
  for (unsigned value = 0; value < kFirstServiceOp; ++value) {
    if (op_info(static_cast<uint8_t>(value))) continue;
    unsigned last = value;
    while (last + 1 < kFirstServiceOp && !op_info(static_cast<uint8_t>(last + 1))) ++last;
    if (last < value + 2) last = value;
    unassigned += (unassigned.empty() ? "" : ", ") + hex(value) + (last > value ? "-" + hex(last) : "");
    value = last;
  }

  out << R"(# Kivro byte-code reference

<!-- Generated by tools/bytecode-reference from the op table in )" << kOpTableFile << R"(.
     Do not edit: `cmake --build BUILD --target update-bytecode-doc` writes it again. -->

A Kivro program file is a 16-byte header followed by byte-code: ops, each an
op byte followed directly by its operand bytes. `natcomp` translates the ops
to ARM code; `kvasm` writes program files from the readable source form
(`.kvs`) whose spelling is given below. The runtime that the translated code
needs is described in [runtime-contract.md](runtime-contract.md), the runtime
services in [services.md](services.md).

## Header

| Offset | Bytes | Content |
|---|---|---|
| 0 | 3 | "KVR" |
| 3 | 1 | format version 0x12 |
| 8 | 1 | target flags: bits 4, 5 and 6 set (0x70) |
| 9 | 1 | screen width / 16: 15 (240 pixels) |
| 10 | 1 | screen height / 16: 10 (160 pixels) |
| 4-7, 11-15 | | not examined |

`kvasm` writes this header with zeros in the bits not examined, unless
`header` lines of the source set them (see [Source-only lines](#source-only-lines)).

## How a program runs

- The byte-code starts at file offset 16 with the initialisation segment: it
  ends before the first `func_enter`, after the first `jump`, or at a zero
  byte (consumed). The translated initialisation code runs first, then falls
  into the main part, which ends at the next zero byte (`end` in a source).
- A branch or call target is the file offset of an op (3 bytes). `kvasm`
  fills in the offsets of labels; `kvasm -l` lists every op's offset beside
  its source line, the offset that natcomp's messages name. `kvdis` writes
  a program file back in the source form, each op's offset in a comment
  and each target labelled as natcomp labels it (`C1a4:` for the op at
  file offset 0x1a4); `kvasm` of its text gives the same bytes again.
- All multi-byte operands are little-endian.
- The evaluation stack holds at most 8 entries (registers r1 to r8). An op
  that would pop an entry that is not there or push a ninth stops the
  translation. The initialisation segment starts with none free: it can
  push only after `test`, `return` or `clear_stack` has emptied the stack.
  In the table, t is the top entry and l the entry below it; an op on l and
  t leaves its result in l's place.
- Truth values are -1 (true) and 0 (false). Floats are IEEE single-precision
  bit patterns in the same entries as integers; each op says what it takes.
- Memory: a VM address counts from the start of the VM data area (r9); a
  frame offset counts from the start of the current function's frame (r10).
  Bytes are loaded zero-extended, halfwords sign-extended.

## Operands

| Kind | Bytes | Source form |
|---|---|---|
| byte | 1 | number 0 to 255 |
| signed half | 2 | number -32768 to 32767 |
| unsigned half | 2 | number 0 to 65535 (the shift counts) |
| word | 4 | number -2147483648 to 0xffffffff, or a float literal such as `1.8`, `-0.5`, `2e10` (the nearest IEEE single) |
| 24-bit (address, offset) | 3 | number 0 to 0xffffff |
| frame size | 4 | number 0 to 0xffffff in three bytes; the fourth is written as 0 and ignored |
| target | 3 | a label, or a file offset 0 to 0xffffff |
| string | n+1 | `"text"` with the escapes `\n \t \r \\ \" \xHH` (and `\0` in data only); the zero byte is added |
| data | 5+N | address (3 bytes), count N (2 bytes), then the N bytes: `"text"` or `[1 2 0xff]` |

Numbers are decimal or `0x` hexadecimal. `kvasm` refuses an operand outside
its range with the line and the range.

## Ops

"Size" counts the op byte and its operands. "Stack" is what the op takes from
the evaluation stack and what it leaves in its place; 1* is a result that is
pushed unless the next op is `clear_stack`.

| Value | Source form | Size | Operands | Stack | Meaning |
|---|---|---|---|---|---|
)" << ops.str()
      << R"(| 0x80-0xff | `service N` | 1 | N: slot 0 to )" << kLastServiceSlot
      << R"( | 0 → 1* | call runtime service slot N (op 0x80 + N): [services.md](services.md) |

Values below 0x80 that are not ops:

)" << unassigned << R"(

natcomp stops at them with "错误：不支持的字节码0xOP发生在文件偏移0xOFFSET处",
except 0x00, which ends a walk (`end`).

## The mode byte of `store` and `inc_dec`

| Bits | `store` | `inc_dec` |
|---|---|---|
| 7 | 0: l is a VM address; 1: l is a frame offset | 0: t is a VM address; 1: t is a frame offset |
| 6-5 | part of the width | 0 pre-increment, 1 pre-decrement, 2 post-increment, 3 post-decrement |
| 4-0 | width (bits 6-0): 1 byte, 2 halfword, any other value word | width: 1 byte, 2 halfword, any other value word |

`inc_dec` leaves the new value (pre forms) or the old value (post forms) in
place of the address; the value is not narrowed to the width. Examples:
`store 0x80` stores a word at a frame offset, `store 0x01` a byte at a VM
address, `inc_dec 0x81` increments a byte at a frame offset before reading
it, `inc_dec 0x42` post-increments a halfword at a VM address.

## Source-only lines

| Line | Bytes |
|---|---|
| `name:` | a label for the next op; may stand before an op on the same line |
| `end` | the zero byte that ends a walk |
| `bytes 0x0a 0x81` | the bytes as given |
| `header 4 0xde 0xad` | header bytes from the offset on, in the bits natcomp does not examine: bytes 4 to 7 and 11 to 15, and byte 8 with bits 4 to 6 kept set |
| `; text` | a comment, to the end of the line |

Op names may be written in either case and with the `OP_` prefix.
)";
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 1) return write_reference(std::cout) && std::cout.flush() ? 0 : 1;
  if (argc != 3 || std::strcmp(argv[1], "-o") != 0) {
    std::cerr << "usage: bytecode-reference [-o FILE]\n";
    return 2;
  }
  std::filesystem::path path = argv[2];
  std::filesystem::path temp = path;
  temp += ".tmp";
  std::ofstream out(temp, std::ios::binary);
  bool ok = write_reference(out);
  out.close();
  std::error_code error;
  if (!ok || !out || (std::filesystem::rename(temp, path, error), error)) {
    std::filesystem::remove(temp, error);
    if (ok) std::cerr << "bytecode-reference: cannot write " << path.string() << "\n";
    return 1;
  }
  return 0;
}
