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

// An op and its row, read while the op before it is translated: the call
// of its generator then waits on no load, and when it was mispredicted,
// that shows sooner.
struct OpAhead {
  size_t at = SIZE_MAX;
  uint8_t op = 0;
  const DispatchRow* row = nullptr;
  Generator generate = nullptr;
};

__attribute__((always_inline)) inline OpAhead op_ahead(const Translator& t, size_t at) {
  uint8_t op = t.byte_at(at);
  return {at, op, &kTable[op], kTable[op].generate};
}

// The op at `cursor`: `ahead`, the op read ahead, when it stands there.
__attribute__((always_inline)) inline OpAhead op_at_cursor(const Translator& t, const OpAhead& ahead) {
  return ahead.at == t.cursor ? ahead : op_ahead(t, t.cursor);
}

// Translates `op`, the op at `cursor`, after a pool island if one is due;
// `ahead` becomes the op after it.
__attribute__((always_inline)) inline uint8_t translate_op(Translator& t, const OpAhead op, OpAhead& ahead) {
  // The test before this op is folded once the ops after it wrote a line.
  if (t.pending_test != SIZE_MAX) [[unlikely]]
    fold_pending_test(t);
  // The op after it stands behind it when its length is fixed (a length of
  // 0 reads this one again, which the next op never finds).
  ahead = op_ahead(t, op.at + op.row->fixed_length);
  // The pool hooks are called only when they have something to do.
  if (t.pool.pending_loads > 0) {
    if (pool_extent(t.pool) > t.pool.quiet_extent)
      place_pool_island_if_needed(t);
    else
      assert(!pool_island_due(t));
  }
  ++t.cursor;
  dispatch(t, op.op, *op.row, op.generate);
  if (op.op == OP_TEST || t.pool.island_begin != t.pool.island_end) pool_op_translated(t, op.op);
  return op.op;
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
  // A test in the piece waiting for its next line would need the next piece.
  if (t.pending_test != SIZE_MAX && !fold_pending_test(t)) t.fold_unsure = true;
  if (t.failed() || t.pieces->take(t)) return true;
  t.stopped = true;
  return false;
}

}  // namespace

void run_initialisation_walk(Translator& t) {
  t.cursor = kCodeStart;
  t.entries = 0;
  OpAhead ahead;
  while (!t.failed()) {
    const OpAhead op = op_at_cursor(t, ahead);
    if (op.op == 0) {
      ++t.cursor;
      return;
    }
    if (op.op == OP_FUNC_ENTER || translate_op(t, op, ahead) == OP_JUMP) return;
  }
}

void run_main_walk(Translator& t) {
  t.reg_depth = kEmptyStack;
  t.entries = 0;
  OpAhead ahead;
  while (!t.failed()) {
    const OpAhead op = op_at_cursor(t, ahead);
    if (op.op == 0) {
      ++t.cursor;
      return;
    }
    if (translate_op(t, op, ahead) == OP_JUMP && t.text_end >= t.piece_size && !hand_over_piece(t)) return;
  }
}

Failure translate_program(Translator& t) {
  t.label_counter = 1;
  t.emit<"\t.text\n\n\t.align\t2\n\t.global\tmain\nmain:">();
  run_initialisation_walk(t);
  if (!t.failed()) run_main_walk(t);
  if (!t.failed() && !t.stopped) t.emit<"\n">();
  // A test with no line after it is the last line: no rule applies to it.
  if (t.pending_test != SIZE_MAX && !fold_pending_test(t)) t.pending_test = SIZE_MAX;
  t.finish_text();
  return t.failure;
}

namespace {

// What the ahead scan reads of an op value, in one row: one load an op.
struct ScanRow {
  uint8_t fixed_length, names_target, always_island_place;
};
// Made on first use: the tables it is made of are built before main.
const ScanRow* scan_rows() {
  static const std::array<ScanRow, 256> kRows = [] {
    std::array<ScanRow, 256> rows{};
    for (int op = 0; op < 256; ++op) rows[op] = {kFixedOpLengths[op], kNamesTarget[op], kAlwaysIslandPlace[op]};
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
// mispredicted often). `pool` bounds the bytes the ops can add between
// island places.
struct OpScan {
  const ScanRow* rows = scan_rows();
  size_t at = kCodeStart;
  uint32_t* targets = nullptr;
  size_t count = 0;
  PoolAheadBound pool;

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
    if (row.fixed_length) {
      pool.note(row.always_island_place, kOpBound);
      at += row.fixed_length;
    } else {
      OpExtent extent = op_extent_at(t, at);
      pool.note(row.always_island_place, extent.bound);
      at += extent.length;
    }
  }
  // Passes over the op at `at`; false at a zero op byte, which ends the walk.
  __attribute__((always_inline)) bool step(const Translator& t) {
    uint32_t w = word(t);
    if (!(w & 0xff)) return false;
    pass(t, w);
    return true;
  }
};

// Each op's scan is a chain of dependent loads (its length tells where the
// next one stands), so the main walk's ops are scanned in parts at once:
// the image from the walk's start is cut into up to kMostParts parts, and
// each part's scan but the first starts at the part's first byte, which
// need not be an op's. It notes where its first kMarks ops stand; once the
// scan of the parts before it reaches one of them, the two go the same way
// from there, and what the part's scan found from there on is taken over.
// Where it reaches none, it scans the part itself.
constexpr size_t kMostParts = 4;
constexpr size_t kMarks = 64;

struct PartScan {
  OpScan scan;
  size_t end = SIZE_MAX;  // the part ends before its first op at or after `end`
  size_t base = 0;        // the slot of its first target
  struct Mark {
    size_t at, count;
    PoolAheadBound pool;
  };
  Mark marks[kMarks];
  size_t marked = 0;
  bool done = false;
  bool walk_ended = false;  // at a zero op byte
  // A part's scan that meets a zero op byte among its marked ops starts
  // again behind it, within the image: mostly the byte was no op's, and if
  // it was, the walk ends there before it reaches a later mark. The first
  // part's scan is the walk's own and never does.
  bool starts_again = false;

  __attribute__((always_inline)) void step(const Translator& t) {
    if (marked < kMarks) marks[marked++] = {scan.at, scan.count, scan.pool};
    if (scan.at >= end) {
      done = true;
    } else if (!scan.step(t)) {
      if (starts_again && marked < kMarks && scan.at + 1 < t.image_size) {
        ++scan.at;
        scan.count = 0;
        scan.pool = {};
        marked = 0;
      } else {
        done = walk_ended = true;
      }
    }
  }
};

// The parts' scans, side by side: one op of each in turn, so that their
// chains of loads overlap. Each part's scan state lives in registers here;
// the loop stops as soon as one of them reaches an op that only the
// ordinary step passes (a zero op byte or an op of no fixed length), or
// the end of its part, or comes within four bytes of the image's end.
template <size_t kParts>
void scan_side_by_side(const Translator& t, PartScan* const (&parts)[kParts]) {
  struct Lane {
    size_t at, end;
    uint32_t* out;  // the slot of the next target
    PoolAheadBound pool;
  };
  Lane lanes[kParts];
  for (size_t k = 0; k < kParts; ++k) {
    OpScan& scan = parts[k]->scan;
    lanes[k] = {scan.at, std::min(parts[k]->end, t.image_size - 4), scan.targets + scan.count, scan.pool};
  }
  const ScanRow* rows = scan_rows();
  for (bool going = true; going;) {
#pragma GCC unroll 4
    for (size_t k = 0; k < kParts; ++k) {
      Lane& lane = lanes[k];
      uint32_t word;
      memcpy(&word, t.image + lane.at, 4);
      const ScanRow row = rows[word & 0xff];
      if (!row.fixed_length) {
        going = false;
        break;
      }
      *lane.out = word >> 8;
      lane.out += row.names_target;
      lane.pool.note(row.always_island_place, kOpBound);
      lane.at += row.fixed_length;
      if (lane.at >= lane.end) {
        going = false;
        break;
      }
    }
  }
  for (size_t k = 0; k < kParts; ++k) {
    OpScan& scan = parts[k]->scan;
    scan.at = lanes[k].at;
    scan.count = static_cast<size_t>(lanes[k].out - scan.targets);
    scan.pool = lanes[k].pool;
  }
}

// Steps the parts that are not done, side by side while all of them can.
void scan_parts(const Translator& t, PartScan* part, size_t parts) {
  PartScan* live[kMostParts];
  for (;;) {
    size_t n = 0;
    for (size_t c = 0; c < parts; ++c)
      if (!part[c].done) live[n++] = &part[c];
    if (n == 0) return;
    // Side by side once every part left has its marks and can go on there.
    bool side_by_side = true;
    for (size_t k = 0; k < n; ++k) {
      PartScan& p = *live[k];
      side_by_side = side_by_side && p.marked == kMarks && p.scan.at < p.end && p.scan.at + 4 <= t.image_size &&
                     p.scan.rows[t.byte_at(p.scan.at)].fixed_length != 0;
    }
    if (side_by_side) {
      switch (n) {
        case 1: scan_side_by_side<1>(t, {live[0]}); break;
        case 2: scan_side_by_side<2>(t, {live[0], live[1]}); break;
        case 3: scan_side_by_side<3>(t, {live[0], live[1], live[2]}); break;
        default: scan_side_by_side<4>(t, {live[0], live[1], live[2], live[3]}); break;
      }
    }
    // One ordinary step of each: past what stopped the loop, and the marks.
    for (size_t k = 0; k < n; ++k) live[k]->step(t);
  }
}

// Target slots that the parts need beyond one for every four bytes.
constexpr size_t kPartSlots = 3;

// Scans the main walk on from `main`, which stands at its first op, in
// parts as `shape` allows; returns how many parts were joined.
size_t scan_main_walk(const Translator& t, OpScan& main, AheadScanParts shape) {
  const size_t begin = main.at, size = t.image_size > begin ? t.image_size - begin : 0;
  const size_t parts = std::clamp<size_t>(size / std::max<size_t>(shape.least_size, 1), 1, std::min(shape.most, kMostParts));
  PartScan part[kMostParts];
  for (size_t c = 0; c < parts; ++c) {
    size_t start = begin + size / parts * c;
    // Each part's targets fit below the next part's first slot: an op that
    // names one takes four bytes.
    part[c].base = main.count + (start - begin) / 4 + kPartSlots * c;
    part[c].scan.at = start;
    part[c].scan.targets = main.targets + part[c].base;
    part[c].starts_again = c > 0;
    if (c + 1 < parts) part[c].end = begin + size / parts * (c + 1);
  }
  part[0].scan.count = 0;
  part[0].scan.pool = main.pool;
  part[0].marked = kMarks;  // the walk's own scan needs none
  scan_parts(t, part, parts);
  for (size_t c = 0; c + 1 < parts; ++c) assert(part[c].base + part[c].scan.count < part[c + 1].base);
  // The first part's scan is the walk's; it goes on through each part after
  // it until it reaches one of its marks or passes them all.
  OpScan& walk = main;
  walk.at = part[0].scan.at;
  walk.count = main.count + part[0].scan.count;
  walk.pool = part[0].scan.pool;
  size_t joins = 0;
  if (part[0].walk_ended) return joins;
  for (size_t c = 1; c < parts; ++c) {
    PartScan& p = part[c];
    bool joined = false;
    for (size_t m = 0;;) {
      while (m < p.marked && p.marks[m].at < walk.at) ++m;
      if (m == p.marked) break;
      // Taken over only when the walk's targets so far stayed below the
      // part's from there on.
      if (p.marks[m].at == walk.at) {
        const PartScan::Mark& mark = p.marks[m];
        if (walk.count < p.base + mark.count) {
          size_t taken = p.scan.count - mark.count;
          memmove(walk.targets + walk.count, walk.targets + p.base + mark.count, taken * sizeof(uint32_t));
          walk.count += taken;
          walk.at = p.scan.at;
          walk.pool.join(mark.pool, p.scan.pool);
          joined = true;
          ++joins;
        }
        break;
      }
      if (!walk.step(t)) return joins;
    }
    if (joined) {
      if (p.walk_ended) return joins;
      continue;
    }
    while (walk.at < p.end)
      if (!walk.step(t)) return joins;
  }
  while (walk.step(t)) {
  }
  return joins;
}

}  // namespace

LabelsAhead op_labels_ahead(const Translator& t, AheadScanParts parts) {
  LabelsAhead ahead{NamedLabels(t.image_size), {}};
  // Each op that names a target takes four bytes of the image; the parts
  // need a few more slots, and one more takes the write behind the last
  // target. Left unwritten beyond the slots used (and so mostly never
  // touched).
  ahead.target_array = ZeroedArray<uint32_t>(t.image_size / 4 + (kPartSlots + 1) * kMostParts + 1);
  OpScan scan;
  scan.targets = ahead.target_array.data();
  // The initialisation walk's ops, then the main walk's.
  for (;;) {
    uint32_t word = scan.word(t);
    uint8_t op = word & 0xff;
    if (op == 0) {
      scan.pool.end_walk();
      ++scan.at;
      break;
    }
    if (op == OP_FUNC_ENTER) break;
    scan.pass(t, word);
    if (op == OP_JUMP) break;
  }
  ahead.parts_joined = scan_main_walk(t, scan, parts);
  scan.pool.end_walk();
  for (size_t i = 0; i < scan.count; ++i) ahead.named.name(scan.targets[i]);
  ahead.target_count = scan.count;
  ahead.quiet_pool_extent = scan.pool.quiet_extent();
  return ahead;
}

}  // namespace kivro
