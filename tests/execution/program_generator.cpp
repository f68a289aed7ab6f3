/*
 * Builds a random but well-formed byte-code program from a seed, emitting a start-up part, up to
 * four functions and then main, which prints the globals at the end. Statements call expression
 * methods that recurse with a falling depth, and each expression leaves one more entry on the
 * evaluation stack. The emission helpers count live entries in entries_, and the productions
 * consult that count before they need more room or a library routine. Loops have fixed small
 * counts and functions call only earlier ones, so the programs end. Divisors are built to be
 * nonzero, and array indexes are masked to the array's size.
 */
#include "program_generator.h"

#include <bit>
#include <functional>
#include <string>

#include "bytecode/program_builder.h"
#include "runtime/layout.h"

namespace kivro::exec {
namespace {

// Memory of a generated program (VM addresses and frame offsets).
constexpr uint32_t kIntGlobals = 0x400;    // 16 words
// The arrays follow the 16 int globals without a gap: 0x440 + 32 = 0x460, + 32 = 0x480, + 64 =
// 0x4c0, where the floats start. copy_data() relies on this to treat the three arrays as one
// region.
constexpr uint32_t kByteArray = 0x440;     // 32 bytes
constexpr uint32_t kHalfArray = 0x460;     // 16 halfwords
constexpr uint32_t kWordArray = 0x480;     // 16 words
constexpr uint32_t kFloatGlobals = 0x4c0;  // 8 words, only ever floats
constexpr uint32_t kFarGlobals = 0x1230;   // 4 words, beyond every immediate offset
constexpr uint32_t kFrameArea = 0x20000;
constexpr uint32_t kFirstParameter = 8;    // parameters at 8 and 12
constexpr uint32_t kIntLocals = 16;        // 4 words
constexpr uint32_t kLocalArray = 32;       // 16 bytes, used as bytes or halfwords
// Two nesting levels use offsets 48 and 52. A third would reach 56, the float local, so
// kMaxLoopNesting cannot grow without moving the locals.
constexpr uint32_t kCounters = 48;         // loop counters, one per nesting level
constexpr uint32_t kFloatLocal = 56;
constexpr uint32_t kSmallFrame = 64;
constexpr uint32_t kFarLocal = 0x1010;     // only in a large frame
constexpr uint32_t kLargeFrame = 0x1020;

constexpr uint32_t kArgument0 = VM_ARGUMENTS;  // service arguments 0 and 1
constexpr uint32_t kArgument1 = VM_ARGUMENTS + 4;

// Upper limit of live evaluation entries. An expression method needs room for at least one more
// entry when it is called.
constexpr int kMaxEntries = 8;
constexpr int kMaxLoopNesting = 2;
constexpr long kCostBudget = 3000;  // statements executed per function, callees included

// SplitMix64 generator: the state advances by a constant and the result is a mix of it, so a seed
// of zero works like the others.
class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed) {}
  uint64_t next() {
    uint64_t z = (state_ += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
  }
  // Yields 0 to n - 1. For n of 1 or less it returns 0 without advancing the state.
  int below(int n) { return n <= 1 ? 0 : static_cast<int>(next() % static_cast<uint64_t>(n)); }
  bool chance(int percent) { return below(100) < percent; }
  template <class T>
  const T& pick(const std::vector<T>& items) {
    // The list must not be empty. The result refers into it, so when the list is a temporary the
    // reference has to be used or copied within the same full expression.
    return items[static_cast<size_t>(below(static_cast<int>(items.size())))];
  }

 private:
  uint64_t state_;
};

// A scalar variable or an array of the program.
struct Place {
  bool local;       // frame offset (else VM address)
  uint32_t offset;  // of the variable or of element 0
  int width;        // 1, 2 or 4 bytes
  int count;        // elements: 1 for a scalar, else a power of two
  bool is_float;
  bool writable;    // loop counters are read only
};

// What a later caller needs to know: where to call, how many arguments to store, and how many
// statements one call may execute.
struct Function {
  ProgramBuilder::Label label;
  int parameters;
  long cost;
};

class Generator {
 public:
  Generator(uint64_t seed, const GeneratorOptions& options) : random_(seed), options_(options) {}

  std::vector<uint8_t> program() {
    // The label is made here because the jump over the functions comes before main's position is
    // known; it is bound after the last function.
    ProgramBuilder::Label main = builder_.label();
    op(OP_SET_FRAME_TOP, {kFrameArea});
    // A copy calls memcpy, which changes lr: main can then only end by the exit service.
    init_copies_ = random_.chance(50);
    if (init_copies_) copy_data();
    op(OP_JUMP, {main});
    int function_count = random_.below(5);
    // A function enters callable_ only once its body is complete, so the bodies can call earlier
    // functions but not themselves, and recursion cannot arise.
    for (int i = 0; i < function_count; ++i) function();
    builder_.bind(main);
    main_function();
    builder_.end();
    return builder_.build();
  }

 private:
  // --- emission, keeping count of the live evaluation entries

  void op(Op o, std::vector<ProgramBuilder::Operand> operands = {}) {
    // Ops with kResultPushRule leave the count alone here. Calls and services go to the builder
    // directly, and after_call() settles their result.
    builder_.op(o, std::move(operands));
    const OpInfo* info = op_info(o);
    if (info->clears) {
      entries_ = 0;
    } else if (info->pushes != kResultPushRule) {
      entries_ += info->pushes - info->pops;
    }
  }

  // A call whose result is pushed (`keep`) or dropped by OP_CLEAR_STACK.
  void call(ProgramBuilder::Label target, bool keep) {
    builder_.op(OP_CALL, {target});
    after_call(keep);
  }
  void service(int slot, bool keep) {
    builder_.service(slot);
    after_call(keep);
  }
  // Dropping the result clears the whole stack, not just one entry, so `keep` may be false only
  // where no outer expression has values waiting.
  void after_call(bool keep) {
    if (keep)
      ++entries_;
    else
      op(OP_CLEAR_STACK);
  }

  int room() const { return kMaxEntries - entries_; }
  // An op that calls a library routine may run with `operands` on top of the current entries.
  bool library_allows(int operands) const { return entries_ + operands <= options_.max_library_entries; }

  // --- numbers

  uint32_t immediate16() {
    static const std::vector<uint32_t> special = {0, 1, 2, 0xffff, 0x100, 0x101, 0x8000, 0x7fff, 0x7f00, 0x1000, 0xff};
    // Three equally likely kinds: a value that fits a byte, one from the list of special values,
    // or any 16-bit value.
    int kind = random_.below(3);
    if (kind == 0) return static_cast<uint32_t>(random_.below(256));
    if (kind == 1) return random_.pick(special);
    return static_cast<uint32_t>(random_.below(0x10000));
  }

  uint32_t nonzero_immediate16() {
    uint32_t v = immediate16();
    return v == 0 ? 3 : v;
  }

  uint32_t shift_count() {
    static const std::vector<uint32_t> large = {32, 33, 255, 256, 0xffff};
    // 85% of the counts are 0 to 31, the rest 32 or more. 255 and 256 differ in their low byte
    // (255 and 0), which is all that an ARM register shift reads.
    return random_.chance(85) ? static_cast<uint32_t>(random_.below(32)) : random_.pick(large);
  }

  void int_constant() {
    static const std::vector<uint32_t> words = {0x80000000u, 0x7fffffffu, 0xffffffffu, 0xff000000u, 0x12345678u,
                                                0x10000u, 0xfffffffeu};
    switch (random_.below(3)) {
      case 0: op(OP_PUSH_BYTE, {static_cast<uint32_t>(random_.below(256))}); break;
      case 1: op(OP_PUSH_HALF, {immediate16()}); break;
      default:
        op(OP_PUSH_WORD, {random_.chance(50) ? random_.pick(words) : static_cast<uint32_t>(random_.next())});
    }
  }

  void float_constant(bool nonzero = false) {
    static const std::vector<float> values = {0.0f, -0.0f, 0.5f, 1.0f, 1.5f, -2.25f, 3.0f, 10.0f, 0.1f, -7.75f,
                                              100.5f, 1e6f, -3e-3f, 16777217.0f};
    float v = random_.pick(values);
    // Negative zero compares equal to 0.0f, so this replaces both zeros of the list.
    if (nonzero && v == 0.0f) v = -0.5f;
    op(OP_PUSH_WORD, {std::bit_cast<uint32_t>(v)});
  }

  // --- places

  std::vector<Place> scalars(bool want_float, bool writable_only) const {
    std::vector<Place> places;
    // Float places are kept apart from int places so that float operations read only words that
    // were written as floats; arbitrary int bits could be a NaN.
    if (want_float) {
      for (uint32_t i = 0; i < 8; ++i) places.push_back({false, kFloatGlobals + 4 * i, 4, 1, true, true});
      places.push_back({true, kFloatLocal, 4, 1, true, true});
      return places;
    }
    for (uint32_t i = 0; i < 16; ++i) places.push_back({false, kIntGlobals + 4 * i, 4, 1, false, true});
    for (uint32_t i = 0; i < 4; ++i) places.push_back({false, kFarGlobals + 4 * i, 4, 1, false, true});
    for (uint32_t i = 0; i < 4; ++i) places.push_back({true, kIntLocals + 4 * i, 4, 1, false, true});
    for (int i = 0; i < parameters_; ++i) places.push_back({true, kFirstParameter + 4 * static_cast<uint32_t>(i), 4, 1, false, true});
    if (large_frame_) places.push_back({true, kFarLocal, 4, 1, false, true});
    // Only the counters of loops now open are offered, since the others may not have been set in
    // this frame. They are left out for writing because a changed counter could keep its loop from
    // ending.
    if (!writable_only)
      for (int i = 0; i < loop_nesting_; ++i) places.push_back({true, kCounters + 4 * static_cast<uint32_t>(i), 4, 1, false, false});
    return places;
  }

  // The local array appears twice, as 16 bytes and as 8 halfwords over the same memory, so a value
  // stored in one width may be read in the other.
  std::vector<Place> arrays() const {
    return {{false, kByteArray, 1, 32, false, true}, {false, kHalfArray, 2, 16, false, true},
            {false, kWordArray, 4, 16, false, true}, {true, kLocalArray, 1, 16, false, true},
            {true, kLocalArray, 2, 8, false, true}};
  }

  // Returns a copy, because the lists it picks from are temporaries that are gone when it returns.
  Place int_place(bool writable_only) {
    if (random_.chance(40)) return random_.pick(arrays());
    return random_.pick(scalars(false, writable_only));
  }

  // Leaves an array element's byte offset from element 0 on the stack.
  void element_offset(const Place& array, int depth) {
    int_expr(depth - 1);
    // Masks the index by two shifts: for 16 elements bits is 4, and shifting left and then right
    // by 28 keeps the low four bits, 0 to 15. This needs a power-of-two count and a right shift
    // that fills with zeros.
    int bits = std::countr_zero(static_cast<unsigned>(array.count));
    op(OP_SHL_IMM, {static_cast<uint32_t>(32 - bits)});
    op(OP_SHR_IMM, {static_cast<uint32_t>(32 - bits)});
    if (array.width == 1) return;
    // Scales the index by the element width in one of two equivalent ways: index 5 of a halfword
    // array becomes 10 by a shift of 1 or a multiplication by 2.
    if (random_.chance(50))
      op(OP_SHL_IMM, {static_cast<uint32_t>(std::countr_zero(static_cast<unsigned>(array.width)))});
    else
      op(OP_MUL_IMM, {static_cast<uint32_t>(array.width)});
  }

  static Op load_op(int width, Op byte, Op half, Op word) { return width == 1 ? byte : width == 2 ? half : word; }

  // Pushes the value of a place (an element of an array).
  void load(const Place& p, int depth) {
    int width = p.width;
    if (p.count > 1) {
      element_offset(p, depth);
      // Form 0 is a single indexed load. The other forms compute the element's address first and
      // load through it, which must give the same value.
      int form = random_.below(3);
      if (form == 0) {
        op(p.local ? load_op(width, OP_LOAD_LOCAL_INDEXED_BYTE, OP_LOAD_LOCAL_INDEXED_HALF, OP_LOAD_LOCAL_INDEXED_WORD)
                   : load_op(width, OP_LOAD_GLOBAL_INDEXED_BYTE, OP_LOAD_GLOBAL_INDEXED_HALF, OP_LOAD_GLOBAL_INDEXED_WORD),
           {p.offset});
      } else {
        op(p.local ? OP_LOCAL_INDEXED_ADDR : (form == 1 ? OP_GLOBAL_INDEXED_ADDR : OP_ADDR_ADD_OFFSET), {p.offset});
        op(load_op(width, OP_LOAD_INDIRECT_BYTE, OP_LOAD_INDIRECT_HALF, OP_LOAD_INDIRECT_WORD));
      }
      return;
    }
    // The scalars are all words, so the width plays no part here. One is read through its address,
    // as element 0 of an indexed load, or directly, the direct form being twice as likely.
    switch (random_.below(4)) {
      case 0:
        if (p.local)
          op(OP_LOCAL_ADDR, {p.offset});
        else
          op(OP_PUSH_HALF, {p.offset});
        op(OP_LOAD_INDIRECT_WORD);
        break;
      case 1:
        op(OP_PUSH_BYTE, {0u});
        op(p.local ? OP_LOAD_LOCAL_INDEXED_WORD : OP_LOAD_GLOBAL_INDEXED_WORD, {p.offset});
        break;
      default: op(p.local ? OP_LOAD_LOCAL_WORD : OP_LOAD_GLOBAL_WORD, {p.offset}); break;
    }
  }

  // Pushes the address of a place and returns the base bit of the mode byte
  // (0x80 when the address is a frame offset).
  uint32_t address(const Place& p, int depth) {
    // A local can be addressed by its bare frame offset or by its full address. The caller must
    // put the returned bit into the mode byte: local 16 as an offset is a pushed 16 with mode
    // 0x80.
    bool frame_offset = p.local && random_.chance(50);
    if (p.count > 1) {
      element_offset(p, depth);
      if (frame_offset)
        op(OP_ADD_IMM, {p.offset});
      else
        op(p.local ? OP_LOCAL_INDEXED_ADDR : (random_.chance(50) ? OP_GLOBAL_INDEXED_ADDR : OP_ADDR_ADD_OFFSET), {p.offset});
    } else if (frame_offset || !p.local) {
      // Offsets below 0x100 fit the byte form. The far local at 0x1010 and the globals need the
      // halfword form.
      op(p.offset < 0x100 ? OP_PUSH_BYTE : OP_PUSH_HALF, {p.offset});
    } else {
      op(OP_LOCAL_ADDR, {p.offset});
    }
    return frame_offset ? 0x80 : 0;
  }

  uint32_t width_code(int width, uint32_t field_mask) {
    if (width == 1) return 1;
    if (width == 2) return 2;
    // A word has many codes: anything but 1 and 2 once the mask is applied. INC_DEC masks with
    // 0x1f because bits 5 and 6 hold its kind; 0x21 would then become 1, a byte access, and is
    // replaced by 0.
    static const std::vector<uint32_t> word_codes = {0, 3, 4, 0x1f, 0x21, 0x7f};
    uint32_t code = random_.pick(word_codes) & field_mask;
    return code == 1 || code == 2 ? 0 : code;
  }

  // address, value, OP_STORE: the stored value stays on the stack.
  void assignment(const Place& p, int depth) {
    // The address stays on the stack while the value is computed, so this needs room for two
    // entries. The value's type follows the place, which keeps ints out of the float variables.
    uint32_t base = address(p, depth);
    if (p.is_float)
      float_expr(depth - 1);
    else
      int_expr(depth - 1);
    op(OP_STORE, {base | width_code(p.width, 0x7f)});
  }

  // address, OP_INC_DEC: the new or old value stays on the stack.
  void increment(const Place& p, int depth) {
    uint32_t base = address(p, depth);
    // The post forms use r1, which holds the address when it is the eighth entry.
    uint32_t kind = static_cast<uint32_t>(random_.below(entries_ < kMaxEntries ? 4 : 2));
    // The kind sits above the width code: kind 2 on a halfword gives 0x40 | 2 = 0x42, plus 0x80
    // for a frame offset.
    op(OP_INC_DEC, {base | (kind << 5) | width_code(p.width, 0x1f)});
  }

  // --- expressions

  void int_expr(int depth) {
    using Production = std::function<void()>;
    // Each production adds exactly one entry. A production listed several times is picked more
    // often, and at depth 0 or below only the constant and the scalar load remain, which ends the
    // recursion.
    std::vector<Production> options;
    options.push_back([&] { int_constant(); });
    options.push_back([&] { load(random_.pick(scalars(false, false)), depth); });
    if (depth > 0) {
      options.push_back([&] { load(random_.pick(arrays()), depth); });
      options.push_back([&] { unary_int(depth); });
      options.push_back([&] { unary_int(depth); });
      options.push_back([&] { increment(int_place(true), depth); });
      // Asked before the operand exists, hence the 1: the float will lie on top of the current
      // entries when the conversion runs.
      if (library_allows(1)) options.push_back([&] {
          float_expr(depth - 1);
          op(OP_FLOAT_TO_INT);
        });
      if (room() >= 2) {
        options.push_back([&] { binary_int(depth); });
        options.push_back([&] { binary_int(depth); });
        options.push_back([&] { binary_int(depth); });
        // One time in five the target is a float variable; the stored float then stays on the
        // stack and its bits serve as the int value.
        options.push_back([&] { assignment(random_.chance(20) ? random_.pick(scalars(true, true)) : int_place(true), depth); });
        options.push_back([&] { service_add(depth); });
        options.push_back([&] { padded(depth); });
        if (library_allows(2)) options.push_back([&] { float_comparison(depth); });
      }
      if (!callable_.empty()) options.push_back([&] { call_function(depth, true); });
      options.push_back([&] { string_length(); });
    }
    random_.pick(options)();
  }

  // Values kept below an expression and folded into it afterwards, so that
  // the expression runs on a deep stack and a lost entry shows.
  void padded(int depth) {
    static const std::vector<Op> combine = {OP_ADD, OP_XOR, OP_SUB};
    // Leaves at least one entry free for the inner expression: with 5 entries live, room is 3 and
    // one or two constants go below it.
    int below = 1 + random_.below(room() - 1);
    for (int i = 0; i < below; ++i) int_constant();
    int_expr(depth - 1);
    for (int i = 0; i < below; ++i) op(random_.pick(combine));
  }

  void unary_int(int depth) {
    static const std::vector<Op> plain = {OP_NEG, OP_NOT, OP_LOGICAL_NOT, OP_NARROW_BYTE, OP_NARROW_SHORT};
    static const std::vector<Op> with_immediate = {OP_ADD_IMM,    OP_SUB_IMM,    OP_MUL_IMM,    OP_CMP_EQ_IMM,
                                                   OP_CMP_NE_IMM, OP_CMP_GT_IMM, OP_CMP_LT_IMM, OP_CMP_GE_IMM,
                                                   OP_CMP_LE_IMM};
    int_expr(depth - 1);
    int kind = random_.below(4);
    if (kind == 0) {
      op(random_.pick(plain));
    } else if (kind == 1) {
      op(random_.chance(50) ? OP_SHL_IMM : OP_SHR_IMM, {shift_count()});
    } else if (kind == 2 && library_allows(0)) {
      // The operand is already on the stack and counted in entries_, so the check asks for no
      // further ones. When it fails, the op comes from the list with immediates below.
      op(random_.chance(50) ? OP_DIV_IMM : OP_MOD_IMM, {nonzero_immediate16()});
    } else {
      op(random_.pick(with_immediate), {immediate16()});
    }
  }

  // A divisor that is never zero: the value with its lowest bit set.
  void int_divisor(int depth) {
    int_expr(depth - 1);
    // The constant 1 needs an entry of its own. With it, 6 becomes 7 and 0 becomes 1; on a full
    // stack the other branch works on the value in place.
    if (room() >= 1) {
      op(OP_PUSH_BYTE, {1u});
      op(OP_OR);
    } else {
      op(OP_LOGICAL_NOT);  // -1 or 0: then subtracting 2 gives -3 or -2
      op(OP_SUB_IMM, {2u});
    }
  }

  void binary_int(int depth) {
    static const std::vector<Op> inline_ops = {OP_ADD,    OP_SUB,    OP_AND,    OP_OR,     OP_XOR,
                                               OP_MUL,    OP_SHL,    OP_SHR,    OP_CMP_EQ, OP_CMP_NE,
                                               OP_CMP_LE, OP_CMP_GE, OP_CMP_GT, OP_CMP_LT, OP_LOGICAL_AND,
                                               OP_LOGICAL_OR};
    // Decided before the operands are pushed, while the count of two still describes what will lie
    // on top of the current entries.
    bool divide = library_allows(2) && random_.chance(15);
    int_expr(depth - 1);
    if (library_allows(1) && random_.chance(5)) copy_data();  // memcpy with an entry live
    if (divide) {
      int_divisor(depth);
      op(random_.chance(50) ? OP_DIV : OP_MOD);
    } else {
      int_expr(depth - 1);
      op(random_.pick(inline_ops));
    }
  }

  void float_comparison(int depth) {
    static const std::vector<Op> ops = {OP_FCMP_LT, OP_FCMP_GT, OP_FCMP_EQ, OP_FCMP_NE, OP_FCMP_LE, OP_FCMP_GE};
    float_expr(depth - 1);
    float_expr(depth - 1);
    op(random_.pick(ops));
  }

  // service 4: the sum of two arguments.
  void service_add(int depth) {
    int_expr(depth - 1);
    int_expr(depth - 1);
    // Both values are computed before either is stored, as a nested service call would overwrite
    // the argument words. The second value is on top, so it is stored first.
    op(OP_STORE_ARG, {kArgument1});
    op(OP_STORE_ARG, {kArgument0});
    service(SLOT_ADD, true);
  }

  // Prints a string and pushes its length.
  void string_length() {
    std::string text;
    int length = random_.below(10);
    // The 58 characters from 'A' to 'z' include the six punctuation marks between the two
    // alphabets. The added newline makes the length 1 to 10.
    for (int i = 0; i < length; ++i) text += static_cast<char>('A' + random_.below(58));
    text += "\n";
    op(OP_PUSH_STRING, {text});
    op(OP_STORE_ARG, {kArgument0});
    service(SLOT_PRINT_STRING, true);
  }

  void call_function(int depth, bool keep) {
    // Callers make sure that callable_ is not empty. The reference stays valid because the list
    // grows only when a whole function has been finished.
    const Function& f = callable_[static_cast<size_t>(random_.below(static_cast<int>(callable_.size())))];
    // A call counts once for each run of the loops around it: inside loops of 3 and 4, a function
    // of cost 50 adds 600. If that would exceed the budget or the arguments lack room, a constant
    // takes the call's place.
    if (room() < f.parameters || cost_ + multiplier_ * f.cost > kCostBudget) {
      int_constant();
      if (!keep) op(OP_CLEAR_STACK);
      return;
    }
    cost_ += multiplier_ * f.cost;
    for (int i = 0; i < f.parameters; ++i) int_expr(depth - 1);
    // The last argument is on top, so the parameters are filled from the highest offset down.
    // Storing starts only when all arguments are computed, since a call nested in one of them uses
    // the same offsets.
    for (int i = f.parameters; i-- > 0;) op(OP_STORE_ARG, {kFirstParameter + 4u * static_cast<uint32_t>(i)});
    call(f.label, keep);
  }

  void float_expr(int depth) {
    using Production = std::function<void()>;
    std::vector<Production> options;
    options.push_back([&] { float_constant(); });
    options.push_back([&] { load(random_.pick(scalars(true, true)), depth); });
    if (depth > 0) {
      // Conversion and negation are offered only where a library routine may run on one operand;
      // OP_FABS below has no such condition.
      if (library_allows(1)) {
        options.push_back([&] {
          int_expr(depth - 1);
          op(OP_INT_TO_FLOAT);
        });
        options.push_back([&] {
          float_expr(depth - 1);
          op(OP_FNEG);
        });
      }
      options.push_back([&] {
        float_expr(depth - 1);
        op(OP_FABS);
      });
      if (room() >= 2 && library_allows(2)) {
        options.push_back([&] { binary_float(depth); });
        options.push_back([&] { binary_float(depth); });
        options.push_back([&] { assignment(random_.pick(scalars(true, true)), depth); });
      }
    }
    random_.pick(options)();
  }

  // A float divisor that is never zero: |x| + 1.
  void float_divisor(int depth) {
    // The sum is at least 1 whatever x is: -2.25 gives 3.25. Without room for the constant, or
    // where the addition may not run, a nonzero constant is the divisor.
    if (room() >= 2 && library_allows(2)) {
      float_expr(depth - 1);
      op(OP_FABS);
      op(OP_PUSH_WORD, {std::bit_cast<uint32_t>(1.0f)});
      op(OP_FADD);
    } else {
      float_constant(true);
    }
  }

  void binary_float(int depth) {
    // Describes which operands are ints and whether the right one divides, so that one emission
    // sequence serves the twelve ops. The operand types must match the op, or int bits would be
    // taken as a float.
    struct Form {
      Op op;
      bool int_left, int_right, divides;
    };
    static const std::vector<Form> forms = {
        {OP_FADD, false, false, false},          {OP_FADD_FLOAT_INT, false, true, false},
        {OP_FADD_INT_FLOAT, true, false, false}, {OP_FSUB, false, false, false},
        {OP_FSUB_FLOAT_INT, false, true, false}, {OP_FSUB_INT_FLOAT, true, false, false},
        {OP_FMUL, false, false, false},          {OP_FMUL_FLOAT_INT, false, true, false},
        {OP_FMUL_INT_FLOAT, true, false, false}, {OP_FDIV, false, false, true},
        {OP_FDIV_FLOAT_INT, false, true, true},  {OP_FDIV_INT_FLOAT, true, false, true},
    };
    const Form& f = random_.pick(forms);
    if (f.int_left)
      int_expr(depth - 1);
    else
      float_expr(depth - 1);
    if (f.divides && f.int_right)
      int_divisor(depth);
    else if (f.divides)
      float_divisor(depth);
    else if (f.int_right)
      int_expr(depth - 1);
    else
      float_expr(depth - 1);
    op(f.op);
  }

  // A branch condition: comparisons and logical operators most of the time.
  void condition(int depth) {
    // Pushes one value for OP_TEST. The other forms may hold a left operand while the right one is
    // computed, so without room for two entries a plain int expression is used.
    if (depth <= 0 || room() < 2) return int_expr(depth);
    static const std::vector<Op> compare = {OP_CMP_EQ, OP_CMP_NE, OP_CMP_LE, OP_CMP_GE, OP_CMP_GT, OP_CMP_LT};
    static const std::vector<Op> compare_immediate = {OP_CMP_EQ_IMM, OP_CMP_NE_IMM, OP_CMP_GT_IMM,
                                                      OP_CMP_LT_IMM, OP_CMP_GE_IMM, OP_CMP_LE_IMM};
    switch (random_.below(7)) {
      case 0:
        int_expr(depth);
        int_expr(depth);
        op(random_.pick(compare));
        break;
      case 1:
        int_expr(depth);
        op(random_.pick(compare_immediate), {immediate16()});
        break;
      case 2:
        condition(depth - 1);
        condition(depth - 1);
        op(random_.chance(50) ? OP_LOGICAL_AND : OP_LOGICAL_OR);
        break;
      case 3:
        condition(depth - 1);
        op(OP_LOGICAL_NOT);
        break;
      case 4:
        // Where a library routine may not run, this case falls through to the int expression. The
        // depth passed on can drop below zero, which the expression methods treat like zero.
        if (library_allows(2)) {
          float_comparison(depth - 1);
          break;
        }
        [[fallthrough]];
      default: int_expr(depth); break;
    }
  }

  // --- statements (each starts and ends with an empty stack)

  void print_int(int depth) {
    int_expr(depth);
    op(OP_STORE_ARG, {kArgument0});
    service(SLOT_PRINT_INT, false);
  }

  void copy_data() {
    struct Region {
      uint32_t start, size;
    };
    // The first region spans the three arrays, 0x440 to 0x4bf. The float globals are left out
    // because random bytes could form a NaN.
    static const std::vector<Region> regions = {{kByteArray, 0x80}, {kFarGlobals, 16}, {kIntGlobals, 64}};
    const Region& r = random_.pick(regions);
    // The size may be zero or the whole region, and the start is chosen so that the copy ends
    // inside it: 10 bytes into the 16 at 0x1230 start at most 6 bytes in.
    uint32_t size = static_cast<uint32_t>(random_.below(static_cast<int>(r.size) + 1));
    uint32_t start = r.start + static_cast<uint32_t>(random_.below(static_cast<int>(r.size - size) + 1));
    ProgramBuilder::Data data{start, {}};
    for (uint32_t i = 0; i < size; ++i) data.bytes.push_back(static_cast<uint8_t>(random_.next()));
    op(OP_COPY_INLINE_DATA, {data});
  }

  void if_statement(int depth) {
    ProgramBuilder::Label otherwise = builder_.label();
    condition(2);
    op(OP_TEST);
    op(OP_JUMP_IF_ZERO, {otherwise});
    // Both arms add to cost_ although a run takes only one, so the cost of an if statement is an
    // upper bound.
    statements(depth - 1, 1 + random_.below(3));
    if (random_.chance(50)) {
      ProgramBuilder::Label done = builder_.label();
      op(OP_JUMP, {done});
      builder_.bind(otherwise);
      statements(depth - 1, 1 + random_.below(3));
      builder_.bind(done);
    } else {
      builder_.bind(otherwise);
    }
  }

  void loop_statement(int depth) {
    // Each nesting level has its own counter word, so an inner loop does not disturb the counter
    // of the loop around it.
    uint32_t counter = kCounters + 4 * static_cast<uint32_t>(loop_nesting_);
    uint32_t times = 1 + static_cast<uint32_t>(random_.below(4));
    ProgramBuilder::Label head = builder_.label(), done = builder_.label();
    op(OP_PUSH_BYTE, {counter});
    op(OP_PUSH_BYTE, {0u});
    op(OP_STORE, {0x80u});
    op(OP_CLEAR_STACK);
    builder_.bind(head);
    // Two spellings of the same test, counter < times. With times 3 the body runs for 0, 1 and 2
    // and the loop ends at 3.
    if (random_.chance(50)) {
      op(OP_LOAD_LOCAL_WORD, {counter});
      op(OP_CMP_LT_IMM, {times});
    } else {
      op(OP_PUSH_BYTE, {times});
      op(OP_LOAD_LOCAL_WORD, {counter});
      op(OP_CMP_GT);
    }
    op(OP_TEST);
    op(OP_JUMP_IF_ZERO, {done});
    // Raised only around the body: it makes this counter readable there and gives an inner loop
    // the next slot. The multiplier grows likewise, so that statements in the body count once per
    // iteration.
    ++loop_nesting_;
    multiplier_ *= times;
    statements(depth - 1, 1 + random_.below(3));
    multiplier_ /= times;
    --loop_nesting_;
    op(OP_LOCAL_ADDR, {counter});
    // Kinds 0 and 2 both add one; they differ in whether the new or the old value is left, and
    // that value is cleared next. Bit 0x80 is absent because OP_LOCAL_ADDR pushed a full address.
    op(OP_INC_DEC, {random_.chance(50) ? 0x00u : 0x40u});
    op(OP_CLEAR_STACK);
    op(OP_JUMP, {head});
    builder_.bind(done);
  }

  void statement(int depth) {
    // Counts the statement once for each time the enclosing loops run it.
    cost_ += multiplier_;
    using Production = std::function<void()>;
    // The options that end in an expression value clear or store it, so the stack is empty again
    // for the next statement. Repeated options raise their share.
    std::vector<Production> options = {
        [&] { print_int(3); },
        [&] { print_int(3); },
        [&] {
          assignment(random_.chance(25) ? random_.pick(scalars(true, true)) : int_place(true), 3);
          op(OP_CLEAR_STACK);
        },
        [&] {
          assignment(int_place(true), 3);
          op(OP_CLEAR_STACK);
        },
        [&] {
          increment(int_place(true), 2);
          op(OP_CLEAR_STACK);
        },
        [&] {
          float_expr(3);
          op(OP_STORE_ARG, {kArgument0});
          // The int service receives the float's bits unchanged, so its output shows differences
          // that a printed float could hide.
          service(random_.chance(50) ? SLOT_PRINT_FLOAT : SLOT_PRINT_INT, false);
        },
        [&] {
          string_length();
          op(OP_CLEAR_STACK);
        },
        [&] {
          int_expr(2);
          op(OP_STORE_ARG, {kArgument1});
          op(OP_CALL_SERVICE_13);
        },
        [&] { copy_data(); },
    };
    if (!callable_.empty()) options.push_back([&] { call_function(2, false); });
    if (depth > 0) {
      options.push_back([&] { if_statement(depth); });
      options.push_back([&] { if_statement(depth); });
      // The limit keeps the counters within their two words of the frame.
      if (loop_nesting_ < kMaxLoopNesting) options.push_back([&] { loop_statement(depth); });
    }
    random_.pick(options)();
  }

  void statements(int depth, int count) {
    for (int i = 0; i < count; ++i) statement(depth);
  }

  void open_frame(int parameters) {
    // Sets what scalars() may offer in this frame and restarts the cost, so it must run before any
    // statement of the function is generated.
    parameters_ = parameters;
    large_frame_ = random_.chance(15);
    cost_ = 0;
    op(OP_FUNC_ENTER, {large_frame_ ? kLargeFrame : kSmallFrame});
  }

  void function() {
    Function f{builder_.label(), random_.below(3), 0};
    builder_.bind(f.label);
    open_frame(f.parameters);
    statements(2, 1 + random_.below(4));
    // Leaves the return value as the single live entry.
    int_expr(3);
    op(OP_RETURN);
    // The added 1 stands for the final expression and return, so that even the smallest call has a
    // price.
    f.cost = cost_ + 1;
    callable_.push_back(f);
  }

  void main_function() {
    open_frame(0);
    statements(3, 4 + random_.below(8));
    // Every global, as words.
    for (uint32_t a = kIntGlobals; a < kFloatGlobals + 32; a += 4) {
      op(OP_LOAD_GLOBAL_WORD, {a});
      op(OP_STORE_ARG, {kArgument0});
      service(SLOT_PRINT_INT, false);
    }
    for (uint32_t a = kFarGlobals; a < kFarGlobals + 16; a += 4) {
      op(OP_LOAD_GLOBAL_WORD, {a});
      op(OP_STORE_ARG, {kArgument0});
      service(SLOT_PRINT_INT, false);
    }
    if (init_copies_ || random_.chance(50)) {
      int_expr(2);
      // Keeps the exit status within 0 to 127.
      op(OP_PUSH_BYTE, {0x7fu});
      op(OP_AND);
      op(OP_STORE_ARG, {kArgument0});
      service(SLOT_EXIT, false);
    } else {
      op(OP_RETURN);
    }
  }

  Random random_;
  GeneratorOptions options_;
  ProgramBuilder builder_;
  std::vector<Function> callable_;
  // Entries live at the point being emitted. It stays right across branches and loops because
  // statements start and end with an empty stack.
  int entries_ = 0;
  int parameters_ = 0;
  bool large_frame_ = false;
  bool init_copies_ = false;
  int loop_nesting_ = 0;
  // Product of the iteration counts of the open loops, 1 outside them. With two levels of at most
  // four iterations it reaches 16.
  long multiplier_ = 1;
  // Upper estimate of the statements the current function executes, callees included; function()
  // stores it as the function's cost.
  long cost_ = 0;
};

}  // namespace

// Each call has its own generator, so nothing carries over from one program to the next.
std::vector<uint8_t> generate_program(uint64_t seed, const GeneratorOptions& options) {
  return Generator(seed, options).program();
}

}  // namespace kivro::exec
