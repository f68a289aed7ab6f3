// Control flow, calls, frames and runtime services.
#include "codegen/generators.h"
#include "opcodes/opcodes.h"
#include "codegen/translator.h"
#include "text/assembly_lines.h"

namespace kivro {
namespace {

// Result push rule of the calls: push r0 unless the next op drops the stack.
void push_call_result(Translator& t) {
  if (call_result_pushed(t.byte_at(t.cursor))) {
    t.emit<"\n\tmov\tr%d,r0">(t.reg_depth);
    --t.reg_depth;
  }
}

// OP_TEST: flags from the top; the whole stack is dropped.
void generate_test(Translator& t) {
  t.emit<"\n" KIVRO_TEST_LINE("r%d")>(t.top_reg(), t.top_reg());
  t.reg_depth = kEmptyStack;
}

// OP_JUMP_IF_ZERO target: branch on the flags that OP_TEST left.
void generate_jump_if_zero(Translator& t) {
  t.emit_op_label();
  t.emit<"\n\tbeq\tC%x">(t.name_op_label(t.read_u24()));
}

// OP_JUMP target: the literal pool goes behind the unconditional branch.
void generate_jump(Translator& t) {
  t.emit_op_label();
  t.emit<"\n\tb\tC%x\n" KIVRO_POOL_LINE>(t.name_op_label(t.read_u24()));
}

// OP_CALL target: the caller saves its live evaluation registers.
void generate_call(Translator& t) {
  t.emit_op_label();
  uint32_t target = t.name_op_label(t.read_u24());
  int d = t.reg_depth;
  if (d == 7)
    t.emit<"\n\tstmfd\tsp!,{r8}\n\tbl\tC%x\n\tldmfd\tsp!,{r8}">(target);
  else if (d >= 8)
    t.emit<"\n\tbl\tC%x">(target);
  else
    t.emit<"\n\tstmfd\tsp!,{r%d-r8}\n\tbl\tC%x\n\tldmfd\tsp!,{r%d-r8}">(d + 1, target, d + 1);
  push_call_result(t);
}

// OP_FUNC_ENTER size: push lr, open a frame at the frame top, chain the caller's frame.
void generate_func_enter(Translator& t) {
  t.emit<"\n\n\t.align\t2">();
  t.emit_op_label();
  t.emit<"\n\tstmfd\tsp!,{lr}\n\tldr\tr0," KIVRO_FRAME_TOP_WORD "\n\tstr\tr10,[r0,#4]\n\tmov\tr10,r0">();
  uint32_t size = t.read_u32() & 0xffffff;
  if (fits_rotated_imm8(size)) {
    t.emit<"\n\tadd\tr0,r10,#0x%x">(size);
  } else {
    t.emit<"\n\tldr\tr1,=0x%x\n\tadd\tr0,r10,r1">(size);
  }
  t.emit<"\n\tstr\tr0," KIVRO_FRAME_TOP_WORD "\n\tsub\tr11,r10,r9">();
}

// OP_RETURN: a single entry is the result; release the frame and return.
void generate_return(Translator& t) {
  t.emit_op_label();
  if (t.reg_depth == 7) t.emit<"\n\tmov\tr0,r8">();
  t.reg_depth = kEmptyStack;
  t.emit<"\n\tstr\tr10," KIVRO_FRAME_TOP_WORD "\n\tldr\tr10,[r10,#4]\n\tsub\tr11,r10,r9\n\tldmfd\tsp!,{pc}\n\t.ltorg">();
}

// OP_CALL_SERVICE_13: clear the word at frame top+8, call slot 13.
void generate_call_service_13(Translator& t) {
  t.emit_op_label();
  t.emit<"\n\tmov\tr0,#0">();
  t.emit<"\n" KIVRO_RELOAD_LINE>();
  t.emit<"\n\tstr\tr0,[r12,#8]">();
  t.emit<"\n\tmov\tlr,pc">();
  t.emit<"\n" KIVRO_SERVICE_CALL_LINE>(text::service_entry_offset(13));
}

// OP_STORE_ARG k: pop the top into the word at frame top+k.
void generate_store_arg(Translator& t) {
  uint32_t k = t.read_u8();
  t.emit<"\n" KIVRO_RELOAD_LINE>();
  t.emit<"\n\tstr\tr%d,[r12,#0x%x]">(t.top_reg(), k);
  ++t.reg_depth;
}

// OP_CLEAR_STACK: drop every entry; emits nothing.
void generate_clear_stack(Translator& t) { t.reg_depth = kEmptyStack; }

constexpr GeneratorRow kRows[] = {
    {OP_TEST, generate_test},
    {OP_JUMP_IF_ZERO, generate_jump_if_zero},
    {OP_JUMP, generate_jump},
    {OP_CALL, generate_call},
    {OP_FUNC_ENTER, generate_func_enter},
    {OP_RETURN, generate_return},
    {OP_CALL_SERVICE_13, generate_call_service_13},
    {OP_STORE_ARG, generate_store_arg},
    {OP_CLEAR_STACK, generate_clear_stack},
};

}  // namespace

bool call_result_pushed(uint8_t next_op) { return next_op != OP_CLEAR_STACK; }

// Ops 0x80..0xff: call service `slot` through the service table.
void generate_call_service(Translator& t, int slot) {
  t.emit_op_label();
  t.emit<"\n\tmov\tlr,pc\n" KIVRO_SERVICE_CALL_LINE>(text::service_entry_offset(slot));
  push_call_result(t);
}

std::span<const GeneratorRow> control_generators() { return kRows; }

}  // namespace kivro
