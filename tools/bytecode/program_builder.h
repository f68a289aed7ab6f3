// Builds Kivro byte-code program files for tests and examples: ops by name,
// operands checked against each op's layout, branch targets by label.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "opcodes/opcodes.h"

namespace kivro {

class ProgramBuilder {
 public:
  struct Label {
    int id;
  };
  struct Data {
    uint32_t address;
    std::vector<uint8_t> bytes;
  };
  // One operand: a number, a string (layout z), a label (layout t) or inline data (layout d).
  using Operand = std::variant<uint32_t, std::string, Label, Data>;

  ProgramBuilder();  // starts with a valid 16-byte header

  Label label();
  ProgramBuilder& bind(Label label);  // the label names the next op
  // Appends an op; throws std::invalid_argument when the operands do not fit its layout.
  ProgramBuilder& op(Op op, std::vector<Operand> operands = {});
  ProgramBuilder& service(int slot);   // op 0x80 + slot
  ProgramBuilder& end();               // the zero byte that ends a walk
  ProgramBuilder& raw(std::vector<uint8_t> bytes);

  size_t offset() const { return bytes_.size(); }
  std::vector<uint8_t>& header_bytes() { return bytes_; }  // for header tests
  // The finished file; throws std::logic_error for an unbound label.
  std::vector<uint8_t> build() const;

 private:
  void put(uint32_t value, int size);
  std::vector<uint8_t> bytes_;
  std::vector<int64_t> label_offsets_;
  std::vector<std::pair<size_t, int>> fixups_;  // (position of a 3-byte target, label)
};

// The 16-byte header that natcomp accepts.
std::vector<uint8_t> valid_header();

}  // namespace kivro
