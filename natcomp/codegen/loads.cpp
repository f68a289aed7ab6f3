// Loads and address formation: direct loads of globals (base r9) and locals
// (base r10), indexed loads, address ops and indirect loads through a VM
// address. Ops that share a shape are rows of one table; the generator of a
// table finds its row by the op byte being translated.
#include <algorithm>
#include <array>
#include <span>

#include "codegen/generators.h"
#include "driver/opcodes.h"
#include "driver/translator.h"

namespace kivro {
namespace {

// The row of `rows` for the op being translated.
template <class Row, size_t N>
const Row& row_for_current_op(const Row (&rows)[N]) {
  uint8_t op = byte_at(state.op_offset);
  return *std::find_if(rows, rows + N, [op](const Row& row) { return row.op == op; });
}

// Direct loads: push the value at base + a. The fit test decides between the
// immediate offset and a literal offset in r0.
struct DirectLoad {
  uint8_t op;
  const char* mnemonic;
  const char* base;
  bool (*offset_fits)(uint32_t);
};
constexpr DirectLoad kDirectLoads[] = {
    {OP_LOAD_GLOBAL_BYTE, "ldrb", "r9", fits_offset12},  {OP_LOAD_GLOBAL_HALF, "ldrsh", "r9", fits_offset8},
    {OP_LOAD_GLOBAL_WORD, "ldr", "r9", fits_offset12},   {OP_LOAD_LOCAL_BYTE, "ldrb", "r10", fits_offset12},
    {OP_LOAD_LOCAL_HALF, "ldrsh", "r10", fits_offset8}, {OP_LOAD_LOCAL_WORD, "ldr", "r10", fits_offset12},
};

void generate_direct_load() {
  const DirectLoad& load = row_for_current_op(kDirectLoads);
  emit_op_label();
  uint32_t a = read_u24();
  int d = state.reg_depth;
  if (load.offset_fits(a)) {
    emit("\n\t%s\tr%d,[%s,#0x%x]", load.mnemonic, d, load.base, a);
  } else {
    emit("\n\tldr\tr0,=0x%x", a);
    emit("\n\t%s\tr%d,[%s,r0]", load.mnemonic, d, load.base);
  }
  --state.reg_depth;
}

// Indexed loads: the top t becomes the value at base + t + a. Byte and word
// loads have an offset form (base added to the top in place, a as immediate
// offset); halfword loads always put base + a in r0, by "add" or by literal.
struct IndexedLoad {
  uint8_t op;
  const char* mnemonic;
  const char* base;
  bool has_offset_form;
};
constexpr IndexedLoad kIndexedLoads[] = {
    {OP_LOAD_GLOBAL_INDEXED_BYTE, "ldrb", "r9", true},  {OP_LOAD_GLOBAL_INDEXED_HALF, "ldrsh", "r9", false},
    {OP_LOAD_GLOBAL_INDEXED_WORD, "ldr", "r9", true},   {OP_LOAD_LOCAL_INDEXED_BYTE, "ldrb", "r10", true},
    {OP_LOAD_LOCAL_INDEXED_HALF, "ldrsh", "r10", false}, {OP_LOAD_LOCAL_INDEXED_WORD, "ldr", "r10", true},
};

void generate_indexed_load() {
  const IndexedLoad& load = row_for_current_op(kIndexedLoads);
  emit_op_label();
  uint32_t a = read_u24();
  int t = top_reg();
  if (load.has_offset_form && fits_offset12(a)) {
    emit("\n\tadd\tr%d,r%d,%s", t, t, load.base);
    emit("\n\t%s\tr%d,[r%d,#0x%x]", load.mnemonic, t, t, a);
    return;
  }
  if (fits_rotated_imm8(a)) {
    emit("\n\tadd\tr0,%s,#0x%x", load.base, a);
  } else {
    emit("\n\tldr\tr0,=0x%x", a);
    emit("\n\tadd\tr0,%s,r0", load.base);
  }
  emit("\n\t%s\tr%d,[r%d,r0]", load.mnemonic, t, t);
}

// Adds a to the top: an immediate "add" or a literal in r0.
void add_offset_to_top(uint32_t a) {
  int t = top_reg();
  if (fits_rotated_imm8(a)) {
    emit("\n\tadd\tr%d,r%d,#0x%x", t, t, a);
  } else {
    emit("\n\tldr\tr0,=0x%x", a);
    emit("\n\tadd\tr%d,r%d,r0", t, t);
  }
}

// OP_GLOBAL_INDEXED_ADDR a and OP_ADDR_ADD_OFFSET a: t = t + a.
void generate_global_indexed_addr() {
  emit_op_label();
  add_offset_to_top(read_u24());
}

// OP_LOCAL_INDEXED_ADDR a: t = t + a + r11, the VM address of frame offset t + a.
void generate_local_indexed_addr() {
  emit_op_label();
  add_offset_to_top(read_u24());
  emit("\n\tadd\tr%d,r%d,r11", top_reg(), top_reg());
}

// OP_LOCAL_ADDR a: push r11 + a. A large offset goes through the pushed register itself.
void generate_local_addr() {
  emit_op_label();
  uint32_t a = read_u24();
  int d = state.reg_depth;
  if (fits_rotated_imm8(a)) {
    emit("\n\tadd\tr%d,r11,#0x%x", d, a);
  } else {
    emit("\n\tldr\tr%d,=0x%x", d, a);
    emit("\n\tadd\tr%d,r11,r%d", d, d);
  }
  --state.reg_depth;
}

// Indirect loads: the top, a VM address, becomes the value at r9 + t. No op label.
struct IndirectLoad {
  uint8_t op;
  const char* mnemonic;
};
constexpr IndirectLoad kIndirectLoads[] = {
    {OP_LOAD_INDIRECT_BYTE, "ldrb"},
    {OP_LOAD_INDIRECT_HALF, "ldrsh"},
    {OP_LOAD_INDIRECT_WORD, "ldr"},
};

void generate_indirect_load() {
  const IndirectLoad& load = row_for_current_op(kIndirectLoads);
  emit("\n\t%s\tr%d,[r9,r%d]", load.mnemonic, top_reg(), top_reg());
}

template <class Row, size_t N>
constexpr auto rows_of(const Row (&table)[N], Generator generate) {
  std::array<GeneratorRow, N> rows{};
  for (size_t i = 0; i < N; ++i) rows[i] = {table[i].op, generate};
  return rows;
}

constexpr auto kDirectRows = rows_of(kDirectLoads, generate_direct_load);
constexpr auto kIndexedRows = rows_of(kIndexedLoads, generate_indexed_load);
constexpr auto kIndirectRows = rows_of(kIndirectLoads, generate_indirect_load);
constexpr GeneratorRow kAddressRows[] = {
    {OP_GLOBAL_INDEXED_ADDR, generate_global_indexed_addr},
    {OP_ADDR_ADD_OFFSET, generate_global_indexed_addr},
    {OP_LOCAL_INDEXED_ADDR, generate_local_indexed_addr},
    {OP_LOCAL_ADDR, generate_local_addr},
};

constexpr auto kRows = [] {
  std::array<GeneratorRow, kDirectRows.size() + kIndexedRows.size() + kIndirectRows.size() + std::size(kAddressRows)>
      rows{};
  auto out = rows.begin();
  for (auto part : {std::span<const GeneratorRow>(kDirectRows), std::span<const GeneratorRow>(kIndexedRows),
                    std::span<const GeneratorRow>(kIndirectRows), std::span<const GeneratorRow>(kAddressRows)})
    out = std::copy(part.begin(), part.end(), out);
  return rows;
}();

}  // namespace

std::span<const GeneratorRow> load_generators() { return kRows; }

}  // namespace kivro
