#include "codegen/dispatch.h"

#include <array>
#include <bit>
#include <cassert>
#include <cstring>

#include "codegen/generators.h"
#include "codegen/literal_pool.h"
#include "opcodes/opcodes.h"

namespace kivro {
namespace {

constexpr size_t kCodeStart = 16;

void unsupported_op(Translator& t) { t.fail_at_op(msg::kUnsupportedOp, t.byte_at(t.op_offset)); }

// Ops 0x80..0xff: call of the runtime service of the op's low seven bits.
void call_service(Translator& t) { generate_call_service(t, t.byte_at(t.op_offset) & 0x7f); }

// What the dispatch needs of an op value, in one row: the walks read an
// op's row once, and the op after it stands `fixed_length` bytes on.
struct DispatchRow {
  Generator generate = unsupported_op;
  int8_t pops = 0;
  int8_t pushes = 0;  // kResultPushRule for the calls
  bool clears = false;
  uint8_t operand_bytes = 0;  // of the operands before the op after a call
  uint8_t fixed_length = 0;   // kFixedOpLengths
  int8_t net = 0;             // pushes - pops, but for the calls
};
static_assert(sizeof(DispatchRow) == 16);

using DispatchTable = std::array<DispatchRow, 256>;

// Bytes of an operand layout whose size does not depend on the operand values.
size_t fixed_operand_size(const char* layout) {
  size_t size = 0;
  for (const char* c = layout; *c; ++c) size += operand_size(*c);
  return size;
}

DispatchTable build_table() {
  DispatchTable table;
  for (const OpInfo* info = op_list_begin(); info != op_list_end(); ++info) {
    DispatchRow& row = table[info->value];
    row.pops = info->pops;
    row.pushes = info->pushes;
    row.clears = info->clears;
    row.operand_bytes = static_cast<uint8_t>(fixed_operand_size(info->operands));
  }
  for (auto family : {constant_generators, load_generators, store_generators, arithmetic_generators,
                      comparison_generators, float_generators, control_generators}) {
    for (const GeneratorRow& row : family()) {
      assert(row.op < 128 && op_info(row.op) != nullptr);
      table[row.op].generate = row.generate;
    }
  }
  for (int op = kFirstServiceOp; op < 256; ++op) {
    table[op].generate = call_service;
    table[op].pushes = kResultPushRule;
  }
  for (int op = 0; op < 256; ++op) {
    DispatchRow& row = table[op];
    row.fixed_length = kFixedOpLengths[op];
    row.net = static_cast<int8_t>(row.pushes - row.pops);
  }
  return table;
}

// Built before main: the op list and the generator rows are constants.
const DispatchTable kTable = build_table();

// The entries that the op just consumed, whose row is `row`, adds to the
// stack (pushes less pops). Whether a call pushes a result follows from the
// op after its operands.
__attribute__((always_inline)) inline int net_of(const Translator& t, const DispatchRow& row) {
  if (row.pushes != kResultPushRule) [[likely]]
    return row.net;
  return (call_result_pushed(t.byte_at(t.cursor + row.operand_bytes)) ? 1 : 0) - row.pops;
}

// dispatch_op, inlined into the walks: one frame for every op of a walk.
// `row` is kTable[op], and `generate` its generator.
__attribute__((always_inline)) inline void dispatch(Translator& t, uint8_t op, const DispatchRow& row,
                                                    Generator generate) {
  t.op_offset = t.cursor - 1;
  if (generate == unsupported_op) [[unlikely]]
    return unsupported_op(t);

  // Every template names evaluation registers r1..r8 only: an op may pop only
  // live entries and its result must land in r1 or above.
  const int net = net_of(t, row);
  if (row.pops > t.entries || t.reg_depth < net) return t.fail_at_op(msg::kStackBounds, op);

  [[maybe_unused]] const int depth = t.reg_depth;
  generate(t);
  if (t.failed()) return;

  if (row.clears) [[unlikely]] {
    t.entries = 0;
    assert(t.reg_depth == kEmptyStack);
  } else {
    t.entries += net;
    assert(t.reg_depth == depth - net);
  }
}

}  // namespace

bool op_is_supported(uint8_t op) { return kTable[op].generate != unsupported_op; }

void dispatch_op(Translator& t, uint8_t op) { dispatch(t, op, kTable[op], kTable[op].generate); }

namespace {

// Translates the op at `cursor`, whose byte is `op`, after a pool island if
// one is due. With line directives, the op's directive comes first: the
// branch around an island before the op is the op's first code.
__attribute__((always_inline)) inline void translate_op(Translator& t, uint8_t op) {
  if (!t.op_lines.empty()) [[unlikely]]
    t.write_line_directive(t.cursor);
  // The pool hooks are called only when they have something to do.
  if (t.pool.pending_loads > 0) place_pool_island_if_needed(t);
  ++t.cursor;
  dispatch(t, op, kTable[op], kTable[op].generate);
  if (op == OP_TEST || t.pool.island_begin != t.pool.island_end) pool_op_translated(t, op);
}

// The ops whose first operand is an op label that they name.
constexpr std::array<bool, 256> kNamesTarget = [] {
  std::array<bool, 256> names{};
  names[OP_JUMP_IF_ZERO] = names[OP_JUMP] = names[OP_CALL] = true;
  return names;
}();

// Hands the text on to t.pieces; false when the walks are to stop. Not
// before a test (ops that emit no code aside): the passes read the line
// above a test, which the piece before would take away.
__attribute__((noinline)) bool hand_over_piece(Translator& t) {
  size_t next = t.cursor;
  while (t.byte_at(next) != 0 && emits_no_code(t, next)) next += op_extent_at(t, next).length;
  if (t.byte_at(next) == OP_TEST) return true;
  if (t.failed() || t.pieces->take(t)) return true;
  t.stopped = true;
  return false;
}

}  // namespace

void run_initialisation_walk(Translator& t) {
  t.cursor = kCodeStart;
  t.entries = 0;
  while (!t.failed()) {
    const uint8_t op = t.byte_at(t.cursor);
    if (op == 0) {
      ++t.cursor;
      return;
    }
    if (op == OP_FUNC_ENTER) return;
    translate_op(t, op);
    if (op == OP_JUMP) return;
  }
}

void run_main_walk(Translator& t) {
  t.reg_depth = kEmptyStack;
  t.entries = 0;
  while (!t.failed()) {
    const uint8_t op = t.byte_at(t.cursor);
    if (op == 0) {
      ++t.cursor;
      return;
    }
    translate_op(t, op);
    if (op == OP_JUMP && t.text_end >= t.piece_size && !hand_over_piece(t)) return;
  }
}

Failure translate_program(Translator& t) {
  t.label_counter = 1;
  t.emit<"\t.text\n\n\t.align\t2\n\t.global\tmain\nmain:">();
  run_initialisation_walk(t);
  if (!t.failed()) run_main_walk(t);
  if (!t.failed() && !t.stopped) t.emit<"\n">();
  t.finish_text();
  return t.failure;
}

namespace {

// What the ahead scan reads of an op value, in one row: one load an op.
struct ScanRow {
  uint8_t fixed_length, names_target;
};
// Made on first use: the tables it is made of are built before main.
const ScanRow* scan_rows() {
  static const std::array<ScanRow, 256> kRows = [] {
    std::array<ScanRow, 256> rows{};
    for (int op = 0; op < 256; ++op) rows[op] = {kFixedOpLengths[op], kNamesTarget[op]};
    // A zero op byte ends a walk, and is never passed.
    rows[0].fixed_length = 0;
    return rows;
  }();
  return kRows.data();
}

// A scan along the ops from `at`, sizing each op as the walks will pass it.
// The targets that the ops name go to `targets` in order: the three bytes
// after each op are written behind the targets found so far, and the count
// grows only for the ops that name one (a branch on the op would be
// mispredicted often).
struct OpScan {
  const ScanRow* rows = scan_rows();
  size_t at = kCodeStart;
  uint32_t* targets = nullptr;
  size_t count = 0;

  // The op at `at` with the three bytes after it, the op in the low byte.
  uint32_t word(const Translator& t) const {
    uint32_t word;
    if (std::endian::native != std::endian::little || at + 4 > t.image_size) return t.word_at(at);
    memcpy(&word, t.image + at, 4);
    return word;
  }
  // Passes over the op whose word `word` is.
  __attribute__((always_inline)) void pass(const Translator& t, uint32_t word) {
    const ScanRow row = rows[word & 0xff];
    targets[count] = word >> 8;
    count += row.names_target;
    at += row.fixed_length ? row.fixed_length : op_extent_at(t, at).length;
  }
  // Passes over the op at `at`; false at a zero op byte, which ends the walk.
  __attribute__((always_inline)) bool step(const Translator& t) {
    uint32_t w = word(t);
    if (!(w & 0xff)) return false;
    pass(t, w);
    return true;
  }
};

}  // namespace

LabelsAhead op_labels_ahead(const Translator& t) {
  LabelsAhead ahead{NamedLabels(t.image_size), {}};
  // Each op that names a target takes four bytes of the image; one more slot
  // takes the write behind the last target. Left unwritten beyond the slots
  // used (and so mostly never touched).
  ahead.target_array = ZeroedArray<uint32_t>(t.image_size / 4 + 1);
  OpScan scan;
  scan.targets = ahead.target_array.data();
  // The initialisation walk's ops, then the main walk's.
  for (;;) {
    uint32_t word = scan.word(t);
    uint8_t op = word & 0xff;
    if (op == 0) {
      ++scan.at;
      break;
    }
    if (op == OP_FUNC_ENTER) break;
    scan.pass(t, word);
    if (op == OP_JUMP) break;
  }
  while (scan.step(t)) {
  }
  for (size_t i = 0; i < scan.count; ++i) ahead.named.name(scan.targets[i]);
  ahead.target_count = scan.count;
  return ahead;
}

}  // namespace kivro
