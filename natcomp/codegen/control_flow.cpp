// Control flow, calls, frames and runtime services.
#include "codegen/generators.h"
#include "driver/opcodes.h"
#include "driver/translator.h"

namespace kivro {
namespace {

constexpr int kEmptyStack = 8;

// Result push rule of the calls: push r0 unless the next op drops the stack.
void push_call_result() {
  if (call_result_pushed(byte_at(state.cursor))) {
    emit("\n\tmov\tr%d,r0", state.reg_depth);
    --state.reg_depth;
  }
}

// OP_TEST: flags from the top; the whole stack is dropped.
void generate_test() {
  emit("\n\tmovs\tr%d,r%d", top_reg(), top_reg());
  state.reg_depth = kEmptyStack;
}

// OP_JUMP_IF_ZERO target: branch on the flags that OP_TEST left.
void generate_jump_if_zero() {
  emit_op_label();
  emit("\n\tbeq\tC%x", read_u24());
}

// OP_JUMP target: the literal pool goes behind the unconditional branch.
void generate_jump() {
  emit_op_label();
  emit("\n\tb\tC%x", read_u24());
  emit("\n\t.ltorg");
}

// OP_CALL target: the caller saves its live evaluation registers.
void generate_call() {
  emit_op_label();
  uint32_t target = read_u24();
  int d = state.reg_depth;
  if (d == 7) {
    emit("\n\tstmfd\tsp!,{r8}");
    emit("\n\tbl\tC%x", target);
    emit("\n\tldmfd\tsp!,{r8}");
  } else if (d >= 8) {
    emit("\n\tbl\tC%x", target);
  } else {
    emit("\n\tstmfd\tsp!,{r%d-r8}", d + 1);
    emit("\n\tbl\tC%x", target);
    emit("\n\tldmfd\tsp!,{r%d-r8}", d + 1);
  }
  push_call_result();
}

// OP_FUNC_ENTER size: push lr, open a frame at the frame top, chain the caller's frame.
void generate_func_enter() {
  emit("\n\n\t.align\t2");
  emit_op_label();
  emit("\n\tstmfd\tsp!,{lr}");
  emit("\n\tldr\tr0,[r9,#0x20]");
  emit("\n\tstr\tr10,[r0,#4]");
  emit("\n\tmov\tr10,r0");
  uint32_t size = read_u32() & 0xffffff;
  if (fits_rotated_imm8(size)) {
    emit("\n\tadd\tr0,r10,#0x%x", size);
  } else {
    emit("\n\tldr\tr1,=0x%x", size);
    emit("\n\tadd\tr0,r10,r1");
  }
  emit("\n\tstr\tr0,[r9,#0x20]");
  emit("\n\tsub\tr11,r10,r9");
}

// OP_RETURN: a single entry is the result; release the frame and return.
void generate_return() {
  emit_op_label();
  if (state.reg_depth == 7) emit("\n\tmov\tr0,r8");
  state.reg_depth = kEmptyStack;
  emit("\n\tstr\tr10,[r9,#0x20]");
  emit("\n\tldr\tr10,[r10,#4]");
  emit("\n\tsub\tr11,r10,r9");
  emit("\n\tldmfd\tsp!,{pc}");
  emit("\n\t.ltorg");
}

// OP_CALL_SERVICE_13: clear the word at frame top+8, call slot 13.
void generate_call_service_13() {
  emit_op_label();
  emit("\n\tmov\tr0,#0");
  emit("\n\tldr\tr12,[r9,#0x20]");
  emit("\n\tstr\tr0,[r12,#8]");
  emit("\n\tmov\tlr,pc");
  emit("\n\tldr\tpc,[r9,#0x%x]", 0x134);
}

// OP_STORE_ARG k: pop the top into the word at frame top+k.
void generate_store_arg() {
  uint32_t k = read_u8();
  emit("\n\tldr\tr12,[r9,#0x20]");
  emit("\n\tstr\tr%d,[r12,#0x%x]", top_reg(), k);
  ++state.reg_depth;
}

// OP_CLEAR_STACK: drop every entry; emits nothing.
void generate_clear_stack() { state.reg_depth = kEmptyStack; }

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
void generate_call_service(int slot) {
  emit_op_label();
  emit("\n\tmov\tlr,pc");
  emit("\n\tldr\tpc,[r9,#0x%x]", 0x100 + 4 * slot);
  push_call_result();
}

std::span<const GeneratorRow> control_generators() { return kRows; }

}  // namespace kivro
