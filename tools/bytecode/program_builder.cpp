/*
 * Appends program bytes to one buffer that begins with the header, so the buffer's size is the
 * file offset of whatever is appended next. A label is an index into a table of offsets, where -1
 * means not yet bound. A branch to a label writes three zero bytes and notes their position; build
 * patches the offsets into a copy, so a label may be bound after its use and the builder can go on
 * growing after a build.
 */
#include "bytecode/program_builder.h"

#include <stdexcept>

#include "opcodes/program_header.h"

namespace kivro {

std::vector<uint8_t> valid_header() { return {kPlainHeader.begin(), kPlainHeader.end()}; }

ProgramBuilder::ProgramBuilder() : bytes_(valid_header()) {}

ProgramBuilder::Label ProgramBuilder::label() {
  label_offsets_.push_back(-1);
  return Label{static_cast<int>(label_offsets_.size()) - 1};
}

ProgramBuilder& ProgramBuilder::bind(Label label) {
  label_offsets_.at(label.id) = static_cast<long>(bytes_.size());
  return *this;
}

void ProgramBuilder::put(uint32_t value, int size) {
  // Low byte first: put(0x1a4, 3) appends a4 01 00.
  for (int i = 0; i < size; ++i) bytes_.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

ProgramBuilder& ProgramBuilder::op(Op op, std::vector<Operand> operands) {
  const OpInfo* info = op_info(op);
  if (!info) throw std::invalid_argument("not an op");
  std::string layout = info->operands;
  if (layout == "d") layout = "D";  // one Data operand
  if (operands.size() != layout.size()) throw std::invalid_argument(std::string("operand count of ") + info->name);
  bytes_.push_back(op);
  for (size_t i = 0; i < layout.size(); ++i) {
    const Operand& operand = operands[i];
    char kind = layout[i];
    if (kind == 't') {
      if (const Label* l = std::get_if<Label>(&operand)) {
        // The position must be noted before put grows the buffer: build overwrites the three bytes
        // that start there.
        fixups_.push_back({bytes_.size(), l->id});
        put(0, 3);
      } else {
        put(std::get<uint32_t>(operand), 3);
      }
    } else if (kind == 'z') {
      const std::string& s = std::get<std::string>(operand);
      bytes_.insert(bytes_.end(), s.begin(), s.end());
      bytes_.push_back(0);
    } else if (kind == 'D') {
      const Data& d = std::get<Data>(operand);
      put(d.address, 3);
      put(static_cast<uint32_t>(d.bytes.size()), 2);
      bytes_.insert(bytes_.end(), d.bytes.begin(), d.bytes.end());
    } else {
      const uint32_t* v = std::get_if<uint32_t>(&operand);
      if (!v) throw std::invalid_argument(std::string("operand kind of ") + info->name);
      put(*v, static_cast<int>(operand_size(kind)));
    }
  }
  return *this;
}

ProgramBuilder& ProgramBuilder::service(int slot) {
  bytes_.push_back(static_cast<uint8_t>(0x80 | (slot & 0x7f)));
  return *this;
}

ProgramBuilder& ProgramBuilder::end() {
  bytes_.push_back(0);
  return *this;
}

ProgramBuilder& ProgramBuilder::raw(std::vector<uint8_t> bytes) {
  bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
  return *this;
}

std::vector<uint8_t> ProgramBuilder::build() const {
  std::vector<uint8_t> out = bytes_;
  for (auto [pos, id] : fixups_) {
    int64_t target = label_offsets_.at(id);
    // Reached only through a fixup, so a label that was made but neither bound nor used does not
    // stop the build.
    if (target < 0) throw std::logic_error("unbound label");
    for (int i = 0; i < 3; ++i) out[pos + i] = static_cast<uint8_t>(target >> (8 * i));
  }
  return out;
}

}  // namespace kivro
