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
//       copy_inline_data 0x100 "abc"      ; or: copy_inline_data 0x100 [1 2 0x3]
//       service 5              ; op 0x85: call of runtime service slot 5
//       end                    ; the zero byte that ends a walk
//       bytes 0x0a 0x81        ; raw bytes
//
// Numbers are decimal or 0x-hexadecimal and may be negative (stored as two's
// complement in the operand's width). The header is always the valid one.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace kivro {

struct SourceError : std::runtime_error {
  SourceError(int line, const std::string& what)
      : std::runtime_error("line " + std::to_string(line) + ": " + what), line(line) {}
  int line;
};

// The byte-code file for `source`; throws SourceError.
std::vector<uint8_t> assemble_source(std::string_view source);

}  // namespace kivro
