// Stores, increments and decrements through an address on the evaluation
// stack. The mode byte gives the base (bit 7: r9 for a VM address, r10 for a
// frame offset), the width and, for OP_INC_DEC, the step kind; every form is
// built from those three parts.
#include "codegen/generators.h"
#include "opcodes/opcodes.h"
#include "codegen/translator.h"

namespace kivro {
namespace {

struct Width {
  const char* load;   // byte zero-extended, halfword sign-extended
  const char* store;
};

// Width code 1 is a byte, 2 a halfword, anything else a word.
Width width_of(uint32_t code) {
  switch (code) {
    case 1: return {"ldrb", "strb"};
    case 2: return {"ldrsh", "strh"};
    default: return {"ldr", "str"};
  }
}

const char* base_of(uint32_t mode) { return (mode & 0x80) ? "r10" : "r9"; }

// Step kinds of OP_INC_DEC (mode bits 6-5). Pre forms step r0 and leave the
// new value; post forms step into r1 and leave the old value in r0.
struct Step {
  const char* mnemonic;
  const char* stepped;  // register that receives r0 +/- 1 and is stored
  bool post;
};
constexpr Step kSteps[4] = {
    {"add", "r0", false},  // pre-increment
    {"sub", "r0", false},  // pre-decrement
    {"add", "r1", true},   // post-increment
    {"sub", "r1", true},   // post-decrement
};

// OP_STORE mode: write the top to base + the address below it; the value
// (not narrowed) replaces both entries. The lines by base (r9, r10) and
// width code (word, byte, halfword).
template <LiteralTemplate kStore>
void store_and_move(Translator& t, int value, int address) {
  t.emit<kStore>(value, address, address, value);
}

#define KIVRO_STORE(store, base) store_and_move<"\n\t" store "\tr%d,[" base ",r%d]\n\tmov\tr%d,r%d">
constexpr void (*kStores[2][3])(Translator&, int, int) = {
    {KIVRO_STORE("str", "r9"), KIVRO_STORE("strb", "r9"), KIVRO_STORE("strh", "r9")},
    {KIVRO_STORE("str", "r10"), KIVRO_STORE("strb", "r10"), KIVRO_STORE("strh", "r10")},
};
#undef KIVRO_STORE

void generate_store(Translator& t) {
  uint32_t mode = t.read_u8();
  uint32_t width = mode & 0x7f;
  kStores[(mode & 0x80) ? 1 : 0][width == 1 || width == 2 ? width : 0](t, t.top_reg(), t.below_reg());
  ++t.reg_depth;
}

// OP_INC_DEC mode: step the value at base + the top by one and write it back;
// the top becomes the new (pre forms) or old (post forms) value.
void generate_inc_dec(Translator& t) {
  uint32_t mode = t.read_u8();
  const Step& step = kSteps[(mode >> 5) & 3];
  // Post forms use r1 as scratch, which holds the address itself when it is
  // the eighth entry.
  if (step.post && t.reg_depth == 0) return t.fail_at_op(msg::kStackBounds, OP_INC_DEC);
  Width width = width_of(mode & 0x1f);
  const char* base = base_of(mode);
  int address = t.top_reg();
  t.emit<"\n\t%s\tr0,[%s,r%d]">(width.load, base, address);
  t.emit<"\n\t%s\t%s,r0,#1">(step.mnemonic, step.stepped);
  t.emit<"\n\t%s\t%s,[%s,r%d]">(width.store, step.stepped, base, address);
  t.emit<"\n\tmov\tr%d,r0">(address);
}

constexpr GeneratorRow kRows[] = {
    {OP_STORE, generate_store},
    {OP_INC_DEC, generate_inc_dec},
};

}  // namespace

std::span<const GeneratorRow> store_generators() { return kRows; }

}  // namespace kivro
