/*
 * Builds byte-code by walking a random grammar: functions hold statements, statements hold
 * expressions and conditions, and each choice is drawn from one generator seeded by the options.
 * Ops go straight into a ProgramBuilder as they are chosen, so there is no tree to revisit.
 * Alongside, a running count of stack entries decides what may come next, and code that emits an
 * op must adjust that count to match. Options for any order are passed on to the other generator
 * instead.
 */
#include "program_generator.h"

#include <random>
#include <string>

#include "bytecode/program_builder.h"
#include "codegen/dispatch.h"
#include "opcodes/opcodes.h"

namespace kivro::test {
namespace {

// Upper limit for entries_. An expression may start with at most 7 entries, because it always adds
// one.
constexpr int kRegisters = 8;

// Ops that statements place themselves; expressions use every other op by
// its stack effect.
bool is_statement_op(uint8_t op) {
  switch (op) {
    case OP_TEST: case OP_JUMP_IF_ZERO: case OP_JUMP: case OP_CALL: case OP_FUNC_ENTER: case OP_RETURN:
    case OP_CALL_SERVICE_13: case OP_COPY_INLINE_DATA: case OP_SET_FRAME_TOP: case OP_STORE_ARG:
    case OP_CLEAR_STACK:
      return true;
    default:
      return false;
  }
}

// The realistic mix: what a compiler of a small integer language emits.
constexpr Op kPlainLeaves[] = {OP_PUSH_BYTE, OP_PUSH_HALF, OP_LOAD_LOCAL_WORD, OP_LOAD_GLOBAL_WORD,
                               OP_LOAD_LOCAL_BYTE, OP_LOAD_GLOBAL_HALF};
// Each list in this mix is filtered through supported() before use, so an op without support drops
// out.
constexpr Op kPlainUnary[] = {OP_ADD_IMM, OP_SUB_IMM, OP_SHL_IMM, OP_MUL_IMM, OP_NARROW_BYTE, OP_NEG};
constexpr Op kPlainBinary[] = {OP_ADD, OP_SUB, OP_MUL, OP_AND, OP_OR, OP_XOR, OP_SHL, OP_DIV};
constexpr Op kComparisons[] = {OP_CMP_EQ, OP_CMP_NE, OP_CMP_LE, OP_CMP_GE, OP_CMP_GT, OP_CMP_LT};
constexpr Op kImmediateComparisons[] = {OP_CMP_EQ_IMM, OP_CMP_NE_IMM, OP_CMP_GT_IMM,
                                        OP_CMP_LT_IMM, OP_CMP_GE_IMM, OP_CMP_LE_IMM};

class Generator {
 public:
  explicit Generator(const ProgramOptions& options) : options_(options), rng_(options.seed) {
    // Sorts the usable ops by stack effect alone, so an expression can take any op of a list
    // without knowing it. Ops that fit none of the three shapes are left out.
    for (const OpInfo* info = op_list_begin(); info != op_list_end(); ++info) {
      if (is_statement_op(info->value) || !op_is_supported(info->value)) continue;
      Op op = static_cast<Op>(info->value);
      if (info->pops == 0 && info->pushes == 1) leaves_.push_back(op);
      if (info->pops == 1 && info->pushes == 1) unary_.push_back(op);
      if (info->pops == 2 && info->pushes == 1) binary_.push_back(op);
    }
    // The plain mix replaces the lists gathered above rather than adding to them.
    if (!options.all_ops) {
      leaves_ = supported(kPlainLeaves);
      unary_ = supported(kPlainUnary);
      binary_ = supported(kPlainBinary);
    }
  }

  std::vector<uint8_t> generate() {
    // Placed ahead of the first function, so it is the first op of the program.
    if (supports(OP_SET_FRAME_TOP)) b_.op(OP_SET_FRAME_TOP, {uint32_t{0x4000}});
    while (b_.offset() < options_.target_size || functions_.empty()) function();
    b_.end();
    return b_.build();
  }

 private:
  template <size_t N>
  std::vector<Op> supported(const Op (&ops)[N]) const {
    std::vector<Op> out;
    for (Op op : ops)
      if (op_is_supported(op)) out.push_back(op);
    return out;
  }
  static bool supports(Op op) { return op_is_supported(op); }

  // Gives 0 to n - 1, so n must be at least 1. The same holds for one_of: its list must not be
  // empty, which is why callers test functions_, unary_ and binary_ first.
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
  bool chance(int percent) { return pick(100) < percent; }
  template <typename T>
  T one_of(const std::vector<T>& v) { return v[static_cast<size_t>(pick(static_cast<int>(v.size())))]; }
  template <typename T, size_t N>
  T one_of(const T (&v)[N]) { return v[pick(static_cast<int>(N))]; }

  // About 70% fall in 0 to 63, 15% anywhere in 16 bits, and 15% in 0xfed4 to 0xffff, which read as
  // -300 to -1.
  uint32_t small_value() {
    if (chance(70)) return static_cast<uint32_t>(pick(64));
    if (chance(50)) return static_cast<uint32_t>(pick(0x10000));
    return static_cast<uint32_t>(0x10000 - 1 - pick(300));  // negative 16-bit values
  }

  // Operands of `op` by its layout; branch targets never occur in expressions.
  std::vector<ProgramBuilder::Operand> operands(Op op) {
    std::vector<ProgramBuilder::Operand> out;
    // Draws one operand per layout letter, in layout order. Addresses and offsets are mostly
    // multiples of 4 up to 252, with a fifth drawn from a wide range, odd values included.
    for (const char* c = op_info(op)->operands; *c; ++c) {
      switch (*c) {
        case 'b': out.push_back(static_cast<uint32_t>(pick(256))); break;
        case 'h': out.push_back(small_value()); break;
        case 'w': out.push_back(chance(50) ? small_value() : static_cast<uint32_t>(rng_())); break;
        case 'a': out.push_back(static_cast<uint32_t>(chance(80) ? 4 * pick(64) : pick(0x20000))); break;
        case 'f': out.push_back(static_cast<uint32_t>(chance(80) ? 4 * pick(64) : pick(0x2000))); break;
        case 'z': out.push_back(std::string(static_cast<size_t>(pick(12)), static_cast<char>('a' + pick(26)))); break;
        case 'd': out.push_back(inline_data()); break;
        default: out.push_back(uint32_t{0}); break;
      }
    }
    return out;
  }

  ProgramBuilder::Data inline_data() {
    std::vector<uint8_t> bytes(static_cast<size_t>(pick(10)));
    for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(pick(256));
    return {static_cast<uint32_t>(chance(70) ? 4 * pick(64) : pick(0x20000)), bytes};
  }

  // For ops whose operands can be drawn freely. Code that calls b_.op directly has to change
  // entries_ itself.
  void emit(Op op, int pops, int pushes) {
    b_.op(op, operands(op));
    entries_ += pushes - pops;
  }

  // A call whose result stays on the stack, with arguments stored first.
  void call_expression() {
    // Each argument is popped as it is stored, so the count is back where it began when the result
    // is added.
    arguments();
    b_.op(OP_CALL, {one_of(functions_)});
    ++entries_;
  }

  void arguments() {
    int count = pick(4);
    // Arguments go to offsets 8, 12 and 16. The register check is repeated for each one because
    // expression() needs a free register.
    for (int k = 0; k < count && entries_ < kRegisters; ++k) {
      expression(1);
      b_.op(OP_STORE_ARG, {static_cast<uint32_t>(8 + 4 * k)});
      --entries_;
    }
  }

  void leaf() {
    // Calls nest through arguments() and back into leaf(). Up to three arguments of at most two
    // leaves each, at 5% a leaf, keep the nesting short.
    if (!functions_.empty() && entries_ < kRegisters - 1 && chance(5))
      call_expression();
    else
      emit(one_of(leaves_), 0, 1);
  }

  // Pushes one value; needs a free register.
  void expression(int depth) {
    // With 7 entries only a leaf fits, filling the eighth register. A binary op needs room for
    // two: from 6 entries its operands make 7 and then 8, and the op brings the count back to 7.
    // An empty binary list falls through to unary, and an empty unary list to a leaf.
    int kind = depth <= 0 || entries_ >= kRegisters - 1 ? 0 : pick(10);
    if (kind >= 6 && !binary_.empty()) {
      expression(depth - 1);
      expression(depth - 1);
      emit(one_of(binary_), 2, 1);
    } else if (kind >= 3 && !unary_.empty()) {
      expression(depth - 1);
      emit(one_of(unary_), 1, 1);
    } else {
      leaf();
    }
  }

  // Pushes a value to branch on: mostly comparisons and logical operators.
  void condition(int depth) {
    // The cases are tried in order, so one that lacks registers or depth falls to a later one.
    // With 7 entries, a draw of 0 to 3 becomes an immediate comparison, which needs one register;
    // at depth 0, a draw of 6 to 8 becomes a plain value. Whatever the path, exactly one entry is
    // added.
    int kind = pick(10);
    if (kind < 4 && entries_ < kRegisters - 1) {
      expression(1);
      expression(1);
      b_.op(one_of(kComparisons));
      --entries_;
    } else if (kind < 6) {
      expression(1);
      b_.op(one_of(kImmediateComparisons), {small_value()});
    } else if (kind < 8 && depth > 0 && entries_ < kRegisters - 1) {
      condition(depth - 1);
      condition(depth - 1);
      b_.op(chance(50) ? OP_LOGICAL_AND : OP_LOGICAL_OR);
      --entries_;
    } else if (kind < 9 && depth > 0) {
      condition(depth - 1);
      b_.op(OP_LOGICAL_NOT);
    } else {
      expression(2);  // a plain value: a move or an and may set the flags
    }
  }

  // OP_TEST: sets the flags and empties the stack.
  void test() {
    b_.op(OP_TEST);
    entries_ = 0;
  }

  void clear() {
    b_.op(OP_CLEAR_STACK);
    entries_ = 0;
  }

  void block(int depth, int count) {
    for (int i = 0; i < count; ++i) statement(depth);
  }

  // A statement starts and ends with entries_ at 0, so code reached by a branch and code reached
  // by falling through agree on the stack. A new kind of statement must keep this. Kinds 100 to
  // 109 are drawn only with all_ops.
  void statement(int depth) {
    int kind = pick(options_.all_ops ? 110 : 100);
    if (kind < 30) {  // assignment through an address
      emit(OP_LOCAL_ADDR, 0, 1);
      expression(3);
      // Takes the address and the value and leaves one entry, which clear() then drops.
      b_.op(OP_STORE, {static_cast<uint32_t>(options_.all_ops ? pick(256) : 0)});
      --entries_;
      clear();
    } else if (kind < 52) {  // if, sometimes with else
      auto otherwise = b_.label();
      condition(2);
      test();
      b_.op(OP_JUMP_IF_ZERO, {otherwise});
      // Nesting has no fixed limit but dies out: from depth 2 on, an if holds 1.45 statements on
      // average and a loop 1, so at 22% and 10% a statement leads to about 0.42 nested ones.
      block(depth + 1, depth < 2 ? 1 + pick(3) : 1);
      if (chance(30)) {
        auto done = b_.label();
        b_.op(OP_JUMP, {done});
        b_.bind(otherwise);
        block(depth + 1, 1 + pick(2));
        b_.bind(done);
      } else {
        b_.bind(otherwise);
      }
    } else if (kind < 62) {  // while loop
      auto top = b_.label(), done = b_.label();
      b_.bind(top);
      condition(1);
      test();
      b_.op(OP_JUMP_IF_ZERO, {done});
      block(depth + 1, depth < 2 ? 1 + pick(2) : 1);
      b_.op(OP_JUMP, {top});
      b_.bind(done);
    } else if (kind < 80 && !functions_.empty()) {  // call with arguments, result dropped or stored
      arguments();
      b_.op(OP_CALL, {one_of(functions_)});
      if (chance(50)) {
        clear();
      } else {
        // Counts the call's result, which the store right after it takes off again.
        ++entries_;
        b_.op(OP_STORE_ARG, {uint32_t{8}});
        --entries_;
      }
    } else if (kind < 92) {  // runtime service
      arguments();
      if (chance(20)) {
        b_.op(OP_CALL_SERVICE_13);
      } else {
        b_.service(pick(128));
        clear();
      }
    } else if (kind < 100) {  // value computed and dropped
      expression(3);
      clear();
    } else {
      unusual_statement();
    }
  }

  // Shapes that compilers rarely make but byte-code allows.
  void unusual_statement() {
    switch (pick(5)) {
      case 0:
        if (supports(OP_COPY_INLINE_DATA)) b_.op(OP_COPY_INLINE_DATA, {inline_data()});
        break;
      case 1: {  // a test of two entries: the test names r7
        expression(1);
        expression(1);
        test();
        auto after = b_.label();
        // The target is the very next op, so both outcomes go on at the same place.
        b_.op(OP_JUMP_IF_ZERO, {after});
        b_.bind(after);
        emit(one_of(leaves_), 0, 1);
        clear();
        break;
      }
      case 2: {  // a branch to the branch behind a test
        auto branch = b_.label(), after = b_.label(), skip = b_.label();
        condition(1);
        test();
        // The branch is reached with flags from two tests: by falling through from the first, and
        // by the jump back after the pushed byte is tested. Both tests empty the stack, so the
        // paths agree there.
        b_.bind(branch);
        b_.op(OP_JUMP_IF_ZERO, {after});
        b_.op(OP_JUMP, {skip});
        b_.bind(skip);
        emit(OP_PUSH_BYTE, 0, 1);
        test();
        b_.op(OP_JUMP, {branch});
        b_.bind(after);
        break;
      }
      case 3:  // a test whose flags nothing reads
        expression(2);
        test();
        break;
      default:
        if (supports(OP_SET_FRAME_TOP)) b_.op(OP_SET_FRAME_TOP, {static_cast<uint32_t>(4 * pick(0x1000))});
        break;
    }
  }

  void function() {
    auto entry = b_.label();
    b_.bind(entry);
    b_.op(OP_FUNC_ENTER, {static_cast<uint32_t>(chance(90) ? 4 * pick(40) : pick(0x3000))});
    entries_ = 0;
    // The entry is added before the body is made, so a function may call itself or an earlier one
    // but never a later one. It also means that statements always find a function to call.
    functions_.push_back(entry);
    block(0, 1 + pick(options_.statements_per_function));
    // Sometimes leaves a value on the stack for the return; otherwise the stack is empty there.
    if (chance(60)) expression(2);
    b_.op(OP_RETURN);
    entries_ = 0;
  }

  ProgramOptions options_;
  // All choices share this one sequence, so adding, removing or reordering a draw changes
  // everything generated after it for the same seed.
  std::mt19937 rng_;
  ProgramBuilder b_;
  std::vector<Op> leaves_, unary_, binary_;
  std::vector<ProgramBuilder::Label> functions_;
  // Stack entries at the point of emission, kept within 0 to kRegisters. It follows the order in
  // which ops are emitted, not the paths that branches take.
  int entries_ = 0;
};

}  // namespace

std::vector<uint8_t> generate_program(const ProgramOptions& options) {
  return options.any_order ? generate_any_order_program(options) : Generator(options).generate();
}

}  // namespace kivro::test
