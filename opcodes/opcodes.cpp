/*
 * Expands the KIVRO_OPS list into one constant table of ops and derives from it, at compile time,
 * an index by op byte and a table of op lengths. Lookups go through the index, while the begin and
 * end pointers walk the rows in list order. Which stack entries hold floats is kept apart in a
 * switch, so a new float op needs a case there too.
 */
#include "opcodes/opcodes.h"

#include <array>

namespace kivro {
namespace {

constexpr OpInfo kOps[] = {
#define KIVRO_OP_ROW(value, name, operands, pops, pushes, clears) \
  {value, #name, operands, pops, pushes, clears != 0},
    KIVRO_OPS(KIVRO_OP_ROW)
#undef KIVRO_OP_ROW
};

constexpr std::array<const OpInfo*, 128> make_index() {
  std::array<const OpInfo*, 128> index{};
  // Evaluated at compile time, so a row with a value of 128 or more stops the build; of two rows
  // with one value, the later wins.
  for (const OpInfo& op : kOps) index[op.value] = &op;
  return index;
}

constexpr std::array<const OpInfo*, 128> kIndex = make_index();

}  // namespace

constinit const std::array<uint8_t, 256> kFixedOpLengths = [] {
  std::array<uint8_t, 256> lengths{};
  for (int value = 0; value < 256; ++value) {
    const OpInfo* info = value < 128 ? kIndex[value] : nullptr;
    size_t length = 1;
    // Starts from 1 for the op byte; an operand of size 0 makes the whole length 0 and ends the
    // loop. Values without a row stay at 1.
    for (const char* c = info ? info->operands : ""; *c && length; ++c)
      length = operand_size(*c) ? length + operand_size(*c) : 0;
    lengths[value] = static_cast<uint8_t>(length);
  }
  return lengths;
}();

const OpInfo* op_info(uint8_t value) { return value < 128 ? kIndex[value] : nullptr; }
const OpInfo* op_list_begin() { return kOps; }
const OpInfo* op_list_end() { return kOps + sizeof kOps / sizeof kOps[0]; }

// Gives a mask of the two entries: FLOAT_INT ops have the float below, INT_FLOAT ops on top.
uint8_t float_entries(uint8_t value) {
  switch (value) {
    case OP_FLOAT_TO_INT:
    case OP_FNEG:
    case OP_FABS: return kTopFloat;
    case OP_FADD_FLOAT_INT:
    case OP_FSUB_FLOAT_INT:
    case OP_FMUL_FLOAT_INT:
    case OP_FDIV_FLOAT_INT: return kBelowFloat;
    case OP_FADD_INT_FLOAT:
    case OP_FSUB_INT_FLOAT:
    case OP_FMUL_INT_FLOAT:
    case OP_FDIV_INT_FLOAT: return kTopFloat;
    case OP_FADD:
    case OP_FSUB:
    case OP_FMUL:
    case OP_FDIV:
    case OP_FCMP_LT:
    case OP_FCMP_GT:
    case OP_FCMP_EQ:
    case OP_FCMP_NE:
    case OP_FCMP_LE:
    case OP_FCMP_GE: return kTopFloat | kBelowFloat;
    default: return 0;
  }
}

}  // namespace kivro
