/*
 * Walks the byte code and hands each op to its generator, first over the initialisation code and
 * then over the main code. All steps share `state`: the cursor, the register depth, the count of
 * live entries and the failure flag that stops the walks. The stack effect of an op is worked out
 * before its generator runs, both to refuse an op that would leave the registers and to check
 * afterwards that the generator moved the depth as expected.
 */
#include "driver/dispatch.h"

#include <array>
#include <cassert>

#include "codegen/generators.h"
#include "driver/literal_pool.h"
#include "driver/opcodes.h"
#include "driver/translator.h"

namespace kivro {
namespace {

constexpr size_t kCodeStart = 16;
// The depth counts free registers: it falls with a push and rises with a pop, from 8 when empty to
// 0 when r1 to r8 are all in use.
constexpr int kEmptyStack = 8;

void unsupported_op() { fail_at_op(msg::kUnsupportedOp, byte_at(state.op_offset)); }

using DispatchTable = std::array<Generator, 128>;

DispatchTable build_table() {
  DispatchTable table;
  // No slot stays null, so comparing with unsupported_op tells whether an op has a generator. If
  // two rows name the same op, the later one wins.
  table.fill(unsupported_op);
  for (auto family : {constant_generators, load_generators, store_generators, arithmetic_generators,
                      comparison_generators, float_generators, control_generators}) {
    for (const GeneratorRow& row : family()) {
      assert(row.op < 128 && op_info(row.op) != nullptr);
      table[row.op] = row.generate;
    }
  }
  return table;
}

const DispatchTable& table() {
  static const DispatchTable instance = build_table();
  return instance;
}

// Bytes of an operand layout whose size does not depend on the operand values.
size_t fixed_operand_size(const char* layout) {
  size_t size = 0;
  for (const char* c = layout; *c; ++c) size += operand_size(*c);
  return size;
}

struct StackEffect {
  int pops = 0;
  int pushes = 0;
  bool clears = false;
};

// Must run while the cursor is still on the op's first operand, since whether a call pushes a
// result is read from the operand bytes.
StackEffect effect_of(uint8_t op) {
  if (op >= kFirstServiceOp) return {0, call_result_pushed(byte_at(state.cursor)) ? 1 : 0, false};
  const OpInfo* info = op_info(op);
  if (!info) return {};
  StackEffect effect{info->pops, info->pushes, info->clears};
  if (effect.pushes == kResultPushRule)
    effect.pushes = call_result_pushed(byte_at(state.cursor + fixed_operand_size(info->operands))) ? 1 : 0;
  return effect;
}

}  // namespace

bool op_is_supported(uint8_t op) { return op >= kFirstServiceOp || table()[op] != unsupported_op; }

void dispatch_op(uint8_t op) {
  // The caller has already moved the cursor past the op byte.
  state.op_offset = state.cursor - 1;
  Generator generate = op < kFirstServiceOp ? table()[op] : nullptr;
  if (generate == unsupported_op) return unsupported_op();

  // Every template names evaluation registers r1..r8 only: an op may pop only
  // live entries and its result must land in r1 or above.
  StackEffect effect = effect_of(op);
  int depth = state.reg_depth;
  // With depth 0, an op that pushes one and pops none gives -1 and fails; one that pops two and
  // pushes one gives 1 and passes.
  if (effect.pops > state.entries || depth + effect.pops - effect.pushes < 0)
    return fail_at_op(msg::kStackBounds, op);

  if (generate)
    generate();
  else
    generate_call_service(op & 0x7f);
  if (state.failed) return;

  if (effect.clears) {
    state.entries = 0;
    assert(state.reg_depth == kEmptyStack);
  } else {
    state.entries += effect.pushes - effect.pops;
    assert(state.reg_depth == depth + effect.pops - effect.pushes);
  }
}

namespace {

// Translates the op at `cursor`, after a pool island if one is due.
uint8_t translate_next_op() {
  // The op is read but not yet passed when the island is placed, so the island comes before the
  // op's code.
  uint8_t op = byte_at(state.cursor);
  place_pool_island_if_needed();
  ++state.cursor;
  dispatch_op(op);
  pool_op_translated(op);
  return op;
}

}  // namespace

void run_initialisation_walk() {
  state.cursor = kCodeStart;
  state.entries = 0;
  while (!state.failed) {
    uint8_t op = byte_at(state.cursor);
    if (op == 0) {
      ++state.cursor;
      return;
    }
    // OP_FUNC_ENTER is left unread for the main walk to translate, whereas OP_JUMP is translated
    // first and then ends this walk.
    if (op == OP_FUNC_ENTER || translate_next_op() == OP_JUMP) return;
  }
}

void run_main_walk() {
  // Starts from an empty stack, whatever the initialisation walk left.
  state.reg_depth = kEmptyStack;
  state.entries = 0;
  while (!state.failed) {
    if (byte_at(state.cursor) == 0) {
      ++state.cursor;
      return;
    }
    translate_next_op();
  }
}

bool translate_program() {
  state.label_counter = 1;
  emit("\t.text\n\n\t.align\t2\n\t.global\tmain\nmain:");
  run_initialisation_walk();
  if (!state.failed) run_main_walk();
  if (!state.failed) emit("\n");
  return !state.failed;
}

}  // namespace kivro
