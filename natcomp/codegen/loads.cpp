// Loads and address formation: direct loads of globals (base r9) and locals
// (base r10), indexed loads, address ops and indirect loads through a VM
// address. Ops that share a shape are rows of one table, expanded by one
// routine per table.
#include <array>

#include "codegen/generators.h"
#include "opcodes/opcodes.h"
#include "codegen/translator.h"
#include "family_tables.h"

namespace kivro {
namespace {

// Direct loads: push the value at base + a. The offset fits the immediate
// below `offset_limit`; beyond it, it goes into r0 from the literal pool.
struct DirectLoad {
  uint8_t op;
  LiteralTemplate with_immediate;  // r(d), a
  LiteralTemplate with_literal;    // a, r(d)
  uint32_t offset_limit;
};

#define KIVRO_DIRECT_LOAD(op, mnemonic, base, limit)                                               \
  DirectLoad {                                                                                     \
    op, "\n\t" mnemonic "\tr%d,[" base ",#0x%x]", "\n\tldr\tr0,=0x%x\n\t" mnemonic "\tr%d,[" base ",r0]", limit \
  }
constexpr DirectLoad kDirectLoads[] = {
    KIVRO_DIRECT_LOAD(OP_LOAD_GLOBAL_BYTE, "ldrb", "r9", 4096),  KIVRO_DIRECT_LOAD(OP_LOAD_GLOBAL_HALF, "ldrsh", "r9", 256),
    KIVRO_DIRECT_LOAD(OP_LOAD_GLOBAL_WORD, "ldr", "r9", 4096),   KIVRO_DIRECT_LOAD(OP_LOAD_LOCAL_BYTE, "ldrb", "r10", 4096),
    KIVRO_DIRECT_LOAD(OP_LOAD_LOCAL_HALF, "ldrsh", "r10", 256), KIVRO_DIRECT_LOAD(OP_LOAD_LOCAL_WORD, "ldr", "r10", 4096),
};
#undef KIVRO_DIRECT_LOAD
static_assert(fits_offset12(4095) && !fits_offset12(4096) && fits_offset8(255) && !fits_offset8(256));

constexpr auto direct_load = []<DirectLoad kLoad>(Translator& t) {
  t.emit_op_label();
  uint32_t a = t.read_u24();
  int d = t.reg_depth;
  if (a < kLoad.offset_limit)
    t.emit<kLoad.with_immediate>(d, a);
  else
    t.emit<kLoad.with_literal>(a, d);
  --t.reg_depth;
};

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

void indexed_load(Translator& t, const IndexedLoad& load) {
  t.emit_op_label();
  uint32_t a = t.read_u24();
  int top = t.top_reg();
  if (load.has_offset_form && fits_offset12(a)) {
    t.emit<"\n\tadd\tr%d,r%d,%s">(top, top, load.base);
    t.emit<"\n\t%s\tr%d,[r%d,#0x%x]">(load.mnemonic, top, top, a);
    return;
  }
  if (fits_rotated_imm8(a)) {
    t.emit<"\n\tadd\tr0,%s,#0x%x">(load.base, a);
  } else {
    t.emit<"\n\tldr\tr0,=0x%x">(a);
    t.emit<"\n\tadd\tr0,%s,r0">(load.base);
  }
  t.emit<"\n\t%s\tr%d,[r%d,r0]">(load.mnemonic, top, top);
}

// Adds a to the top: an immediate "add" or a literal in r0.
void add_offset_to_top(Translator& t, uint32_t a) {
  int top = t.top_reg();
  if (fits_rotated_imm8(a)) {
    t.emit<"\n\tadd\tr%d,r%d,#0x%x">(top, top, a);
  } else {
    t.emit<"\n\tldr\tr0,=0x%x">(a);
    t.emit<"\n\tadd\tr%d,r%d,r0">(top, top);
  }
}

// OP_GLOBAL_INDEXED_ADDR a and OP_ADDR_ADD_OFFSET a: t = t + a.
void generate_global_indexed_addr(Translator& t) {
  t.emit_op_label();
  add_offset_to_top(t, t.read_u24());
}

// OP_LOCAL_INDEXED_ADDR a: t = t + a + r11, the VM address of frame offset t + a.
void generate_local_indexed_addr(Translator& t) {
  t.emit_op_label();
  add_offset_to_top(t, t.read_u24());
  t.emit<"\n\tadd\tr%d,r%d,r11">(t.top_reg(), t.top_reg());
}

// OP_LOCAL_ADDR a: push r11 + a. A large offset goes through the pushed register itself.
void generate_local_addr(Translator& t) {
  t.emit_op_label();
  uint32_t a = t.read_u24();
  int d = t.reg_depth;
  if (fits_rotated_imm8(a)) {
    t.emit<"\n\tadd\tr%d,r11,#0x%x">(d, a);
  } else {
    t.emit<"\n\tldr\tr%d,=0x%x">(d, a);
    t.emit<"\n\tadd\tr%d,r11,r%d">(d, d);
  }
  --t.reg_depth;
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

void indirect_load(Translator& t, const IndirectLoad& load) {
  t.emit<"\n\t%s\tr%d,[r9,r%d]">(load.mnemonic, t.top_reg(), t.top_reg());
}

constexpr std::array<GeneratorRow, 4> kAddressRows{{
    {OP_GLOBAL_INDEXED_ADDR, generate_global_indexed_addr},
    {OP_ADDR_ADD_OFFSET, generate_global_indexed_addr},
    {OP_LOCAL_INDEXED_ADDR, generate_local_indexed_addr},
    {OP_LOCAL_ADDR, generate_local_addr},
}};

constexpr auto kRows = join_rows(generator_rows<kDirectLoads, direct_load>(),
                                 generator_rows<kIndexedLoads, indexed_load>(),
                                 generator_rows<kIndirectLoads, indirect_load>(), kAddressRows);

}  // namespace

std::span<const GeneratorRow> load_generators() { return kRows; }

}  // namespace kivro
