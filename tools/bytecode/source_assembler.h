// The readable source form of Kivro byte-code programs (".kvs"), used by the
// examples and the golden tests:
//
//   ; a comment runs to the end of the line
//   loop:                      ; a label names the next op
//       load_global_word 0x40  ; ops by name, with or without the OP_ prefix
//       cmp_lt_imm 10
//       test
//       jump_if_zero done      ; branch and call targets by label or number
//       push_string "hi\n"     ; C escapes
//       push_word 1.8          ; a float literal is the IEEE single 0x3fe66666
//       copy_inline_data 0x100 "abc"      ; or: copy_inline_data 0x100 [1 2 0x3]
//       service 5              ; op 0x85: call of runtime service slot 5
//       end                    ; the zero byte that ends a walk
//       bytes 0x0a 0x81        ; raw bytes
//       header 4 0xde 0xad     ; header bytes from offset 4 on
//
// Numbers are decimal or 0x-hexadecimal and may be negative where the operand
// is signed; each must fit its operand (opcodes/operands.h gives the ranges).
// The header is the one natcomp accepts, with zeros in the bits it does not
// examine unless "header" lines set them: bytes 4 to 7 and 11 to 15, and the
// bits of byte 8 other than 4, 5 and 6.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kivro {

struct SourceError : std::runtime_error {
  SourceError(int line, const std::string& what)
      : std::runtime_error("line " + std::to_string(line) + ": " + what), line(line), message(what) {}
  int line;
  std::string message;  // without the line
};

struct Assembly {
  std::vector<uint8_t> bytes;  // the byte-code file
  // Per source line (index 0 is line 1): the file offset of the op, raw bytes
  // or label on that line, or -1 when the line has none of them.
  std::vector<long> line_offsets;
};

// Assembles `source`; throws SourceError.
Assembly assemble(std::string_view source);

// The byte-code file for `source`; throws SourceError.
std::vector<uint8_t> assemble_source(std::string_view source);

// Every source line with the file offset of its op beside it, as natcomp
// names offsets in its messages ("0x1a"):
//   0x1a         12      push_byte 3
//                13  ; a comment
std::string format_listing(std::string_view source, const Assembly& assembly);

}  // namespace kivro
