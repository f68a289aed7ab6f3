/*
 * Executes a byte-code image op by op and returns what it printed, its exit status and, if it had
 * to stop early, the reason. The image is first decoded whole into a list in text order, with a
 * map from file offsets to list positions for the branches; the run loop then steps through that
 * list. Besides VM memory and the evaluation stack, the state follows the ARM stack and lr, so
 * that returns which would go astray there are refused here too. A condition the model does not
 * accept raises a Failure, which ends up as an error text in the result.
 */
#include "interpreter.h"

#include <bit>
#include <cmath>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>

#include "opcodes/opcodes.h"
#include "format.h"
#include "runtime/layout.h"

namespace kivro::exec {
namespace {

// Decoding starts at this file offset; the bytes before it are not read as ops.
constexpr size_t kCodeStart = 16;
// Zero bytes appended to the image, so that a program without its closing zero bytes still ends
// both walks and an unterminated last string still finds an end.
constexpr size_t kImageMargin = 1024;
// A string's address is this base plus its file offset, so a string at offset 17 is 0xc0000011.
// load() tells strings from VM memory by this bound alone.
constexpr uint32_t kStringRegion = 0xc0000000;
// OP_NARROW_SHORT leaves its unnarrowed value in this word of VM memory, where later loads can see
// it.
constexpr uint32_t kScratchWord = 0x24;

struct Failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A NaN's bits differ between libgcc and the host, so a program that makes
// one has no single expected output.
struct NanFailure : Failure {
  using Failure::Failure;
};

[[noreturn]] void fail(const std::string& why) { throw Failure(why); }

// One op as the two translation walks meet it, in text order.
struct Decoded {
  // Branch operands name ops by this file offset, which makes it the key of index_of_.
  size_t offset = 0;
  uint8_t op = 0;
  uint32_t operand = 0;  // the numeric operand (raw, little-endian)
  uint32_t count = 0;    // OP_COPY_INLINE_DATA: byte count
  size_t data = 0;       // file offset of a string's or a data block's first byte
  size_t next = 0;       // file offset of the next op byte
};

// Bytes 34 12 (hex) give 0x1234. A read past the image throws std::out_of_range from at(), which
// interpret() turns into an error; size must not exceed 4, or the shift would be undefined.
uint32_t little_endian(const std::vector<uint8_t>& image, size_t at, int size) {
  uint32_t v = 0;
  for (int i = 0; i < size; ++i) v |= uint32_t{image.at(at + i)} << (8 * i);
  return v;
}

// The operand layout comes from the op table's kind letters, read left to right while `at` moves
// along. Service ops have no operand bytes, so their next op follows directly.
Decoded decode_at(const std::vector<uint8_t>& image, size_t offset) {
  Decoded d;
  d.offset = offset;
  d.op = image.at(offset);
  size_t at = offset + 1;
  if (d.op < kFirstServiceOp) {
    const OpInfo* info = op_info(d.op);
    // Decoding covers ops that might never execute, so one unknown op in the walked text refuses
    // the program before it prints anything.
    if (!info) fail("unsupported op at offset " + std::to_string(offset));
    for (const char* kind = info->operands; *kind; ++kind) {
      switch (*kind) {
        case 'b': d.operand = little_endian(image, at, 1), at += 1; break;
        case 'h': d.operand = little_endian(image, at, 2), at += 2; break;
        case 'a':
        case 't': d.operand = little_endian(image, at, 3), at += 3; break;
        case 'w': d.operand = little_endian(image, at, 4), at += 4; break;
        // Takes four bytes but keeps only the low three; the fourth is skipped without being
        // looked at.
        case 'f': d.operand = little_endian(image, at, 3), at += 4; break;
        case 'z':
          // For an empty string this is the offset of the terminating zero itself.
          d.data = at;
          while (image.at(at) != 0) ++at;
          ++at;
          break;
        // Three address bytes, two count bytes, then the data. With the op at offset 16 and a
        // count of 4, the data starts at 22 and the next op is at 26.
        case 'd':
          d.operand = little_endian(image, at, 3);
          d.count = little_endian(image, at + 3, 2);
          d.data = at + 5;
          at += 5 + d.count;
          break;
      }
    }
  }
  d.next = at;
  return d;
}

// The ops of both walks, in the order of their text.
std::vector<Decoded> decode_program(const std::vector<uint8_t>& image) {
  std::vector<Decoded> ops;
  size_t at = kCodeStart;
  // The first walk ends at a zero byte, before an OP_FUNC_ENTER or after an OP_JUMP; the second
  // takes over from there. Both fill one list, so execution that falls through a skipped zero byte
  // goes on with the first op of the second walk.
  while (true) {
    uint8_t op = image.at(at);
    // The zero must be stepped over here, since the second walk would otherwise stop on it at once
    // and decode nothing.
    if (op == 0) {
      ++at;
      break;
    }
    // Not consumed: the second walk decodes this op as its first.
    if (op == OP_FUNC_ENTER) break;
    ops.push_back(decode_at(image, at));
    at = ops.back().next;
    if (op == OP_JUMP) break;
  }
  while (image.at(at) != 0) {
    ops.push_back(decode_at(image, at));
    at = ops.back().next;
  }
  return ops;
}

// Looks only at the low 16 bits: 0xffff gives -1 and 0x7fff gives 32767.
int32_t sign_extend16(uint32_t v) { return static_cast<int16_t>(static_cast<uint16_t>(v)); }
float as_float(uint32_t bits) { return std::bit_cast<float>(bits); }

// Float arithmetic results pass through here, so a NaN stops the run where it arises: 0/0 throws,
// while 1/0 is an infinity and goes on.
uint32_t float_bits(float value) {
  if (std::isnan(value)) throw NanFailure("a float operation gives NaN");
  return std::bit_cast<uint32_t>(value);
}

// Catches NaN bits that reached the stack without arithmetic, for example from a pushed word or
// from memory.
float checked_float(uint32_t bits) {
  float value = as_float(bits);
  if (std::isnan(value)) throw NanFailure("a float operand is NaN");
  return value;
}

// True is all ones, so that OP_NOT of a true value is 0 and of a false value is true again.
uint32_t truth(bool value) { return value ? 0xffffffffu : 0; }

// __fixsfsi: truncation, saturating, NaN gives 0.
uint32_t float_to_int(float value) {
  if (std::isnan(value)) return 0;
  // 2^31 is exact as a float while INT32_MAX is not, hence >= here. Both bounds keep the cast
  // below in range, as an out-of-range cast is undefined in C++; -2^31 itself fits and passes.
  if (value >= 2147483648.0f) return 0x7fffffffu;
  if (value < -2147483648.0f) return 0x80000000u;
  return static_cast<uint32_t>(static_cast<int32_t>(value));
}

// Signed division that truncates toward zero: -7 by 2 gives -3, remainder -1.
uint32_t divide(uint32_t left, uint32_t right, bool remainder) {
  int32_t l = static_cast<int32_t>(left), r = static_cast<int32_t>(right);
  if (r == 0) fail("division by zero");
  // This quotient does not fit in 32 bits and would be undefined in C++. The wrapped result is
  // 0x80000000 again, which is `left`, with remainder 0.
  if (l == INT32_MIN && r == -1) return remainder ? 0 : left;
  return static_cast<uint32_t>(remainder ? l % r : l / r);
}

// Register shifts use the low byte of the count, as ARM does.
uint32_t shift_left(uint32_t value, uint32_t count) { return count >= 32 ? 0 : value << count; }
// Fills with zeros, so 0x80000000 shifted by 31 is 1. Counts from 32 up are split off because C++
// leaves them undefined.
uint32_t shift_right(uint32_t value, uint32_t count) { return count >= 32 ? 0 : value >> count; }

using IntBinary = std::function<uint32_t(uint32_t, uint32_t)>;
// In these lambdas l is the entry below the top and t the top: pushing 7, then 2, then OP_SUB
// gives 5. Arithmetic stays unsigned so that overflow wraps; the ordered comparisons cast to
// signed.
const std::map<uint8_t, IntBinary>& int_binary_ops() {
  static const std::map<uint8_t, IntBinary> ops = {
      {OP_ADD, [](uint32_t l, uint32_t t) { return l + t; }},
      {OP_SUB, [](uint32_t l, uint32_t t) { return l - t; }},
      {OP_AND, [](uint32_t l, uint32_t t) { return l & t; }},
      {OP_OR, [](uint32_t l, uint32_t t) { return l | t; }},
      {OP_XOR, [](uint32_t l, uint32_t t) { return l ^ t; }},
      {OP_MUL, [](uint32_t l, uint32_t t) { return l * t; }},
      {OP_DIV, [](uint32_t l, uint32_t t) { return divide(l, t, false); }},
      {OP_MOD, [](uint32_t l, uint32_t t) { return divide(l, t, true); }},
      {OP_SHL, [](uint32_t l, uint32_t t) { return shift_left(l, t & 0xff); }},
      {OP_SHR, [](uint32_t l, uint32_t t) { return shift_right(l, t & 0xff); }},
      {OP_LOGICAL_AND, [](uint32_t l, uint32_t t) { return truth(l != 0 && t != 0); }},
      {OP_LOGICAL_OR, [](uint32_t l, uint32_t t) { return truth((l | t) != 0); }},
      {OP_CMP_EQ, [](uint32_t l, uint32_t t) { return truth(l == t); }},
      {OP_CMP_NE, [](uint32_t l, uint32_t t) { return truth(l != t); }},
      {OP_CMP_LE, [](uint32_t l, uint32_t t) { return truth(int32_t(l) <= int32_t(t)); }},
      {OP_CMP_GE, [](uint32_t l, uint32_t t) { return truth(int32_t(l) >= int32_t(t)); }},
      {OP_CMP_GT, [](uint32_t l, uint32_t t) { return truth(int32_t(l) > int32_t(t)); }},
      {OP_CMP_LT, [](uint32_t l, uint32_t t) { return truth(int32_t(l) < int32_t(t)); }},
  };
  return ops;
}

// Immediate forms: the top against the operand (signed except for the shifts).
const std::map<uint8_t, IntBinary>& int_immediate_ops() {
  // execute() passes v already sign-extended from 16 bits: an operand of 0xfffe makes OP_ADD_IMM
  // add -2, and the equality forms can match only values from -32768 to 32767.
  static const std::map<uint8_t, IntBinary> ops = {
      {OP_ADD_IMM, [](uint32_t t, uint32_t v) { return t + v; }},
      {OP_SUB_IMM, [](uint32_t t, uint32_t v) { return t - v; }},
      {OP_MUL_IMM, [](uint32_t t, uint32_t v) { return t * v; }},
      {OP_DIV_IMM, [](uint32_t t, uint32_t v) { return divide(t, v, false); }},
      {OP_MOD_IMM, [](uint32_t t, uint32_t v) { return divide(t, v, true); }},
      {OP_CMP_EQ_IMM, [](uint32_t t, uint32_t v) { return truth(t == v); }},
      {OP_CMP_NE_IMM, [](uint32_t t, uint32_t v) { return truth(t != v); }},
      {OP_CMP_GT_IMM, [](uint32_t t, uint32_t v) { return truth(int32_t(t) > int32_t(v)); }},
      {OP_CMP_LT_IMM, [](uint32_t t, uint32_t v) { return truth(int32_t(t) < int32_t(v)); }},
      {OP_CMP_GE_IMM, [](uint32_t t, uint32_t v) { return truth(int32_t(t) >= int32_t(v)); }},
      {OP_CMP_LE_IMM, [](uint32_t t, uint32_t v) { return truth(int32_t(t) <= int32_t(v)); }},
  };
  return ops;
}

using Unary = std::function<uint32_t(uint32_t)>;
// OP_NEG wraps, so 0x80000000 stays as it is. OP_FABS only clears the sign bit and makes no NaN
// check. OP_FNEG subtracts from 0.0f instead of flipping the sign, so zero becomes +0 and not -0.
const std::map<uint8_t, Unary>& unary_ops() {
  static const std::map<uint8_t, Unary> ops = {
      {OP_NEG, [](uint32_t t) { return 0u - t; }},
      {OP_NOT, [](uint32_t t) { return ~t; }},
      {OP_LOGICAL_NOT, [](uint32_t t) { return truth(t == 0); }},
      {OP_NARROW_BYTE, [](uint32_t t) { return t & 0xff; }},
      {OP_FABS, [](uint32_t t) { return t & 0x7fffffffu; }},
      {OP_INT_TO_FLOAT, [](uint32_t t) { return float_bits(static_cast<float>(int32_t(t))); }},
      {OP_FLOAT_TO_INT, [](uint32_t t) { return float_to_int(checked_float(t)); }},
      {OP_FNEG, [](uint32_t t) { return float_bits(0.0f - checked_float(t)); }},
  };
  return ops;
}

// Float ops on two operands: which operand is an integer to convert first.
enum class Mix { floats, float_int, int_float };
// `mix` names the left operand first. `apply` gets both operands converted and returns stack bits:
// a float's for arithmetic, a truth value for comparisons.
struct FloatBinary {
  Mix mix;
  std::function<uint32_t(float, float)> apply;
};

// The comparisons need no NaN check of their own, since execute() has checked the float operands
// before calling apply.
const std::map<uint8_t, FloatBinary>& float_binary_ops() {
  auto add = [](float l, float t) { return float_bits(l + t); };
  auto sub = [](float l, float t) { return float_bits(l - t); };
  auto mul = [](float l, float t) { return float_bits(l * t); };
  auto div = [](float l, float t) { return float_bits(l / t); };
  static const std::map<uint8_t, FloatBinary> ops = {
      {OP_FADD, {Mix::floats, add}},
      {OP_FADD_FLOAT_INT, {Mix::float_int, add}},
      {OP_FADD_INT_FLOAT, {Mix::int_float, add}},
      {OP_FSUB, {Mix::floats, sub}},
      {OP_FSUB_FLOAT_INT, {Mix::float_int, sub}},
      {OP_FSUB_INT_FLOAT, {Mix::int_float, sub}},
      {OP_FMUL, {Mix::floats, mul}},
      {OP_FMUL_FLOAT_INT, {Mix::float_int, mul}},
      {OP_FMUL_INT_FLOAT, {Mix::int_float, mul}},
      {OP_FDIV, {Mix::floats, div}},
      {OP_FDIV_FLOAT_INT, {Mix::float_int, div}},
      {OP_FDIV_INT_FLOAT, {Mix::int_float, div}},
      {OP_FCMP_LT, {Mix::floats, [](float l, float t) { return truth(l < t); }}},
      {OP_FCMP_GT, {Mix::floats, [](float l, float t) { return truth(l > t); }}},
      {OP_FCMP_EQ, {Mix::floats, [](float l, float t) { return truth(l == t); }}},
      {OP_FCMP_NE, {Mix::floats, [](float l, float t) { return truth(l != t); }}},
      {OP_FCMP_LE, {Mix::floats, [](float l, float t) { return truth(l <= t); }}},
      {OP_FCMP_GE, {Mix::floats, [](float l, float t) { return truth(l >= t); }}},
  };
  return ops;
}

// Loads with a location operand: width, sign extension, where the address comes from.
enum class Base { global, local, global_indexed, local_indexed, indirect };
// load() honours sign_extend for halfwords only; bytes arrive zero-extended.
struct LoadOp {
  int width;
  bool sign_extend;
  Base base;
};

const std::map<uint8_t, LoadOp>& load_ops() {
  static const std::map<uint8_t, LoadOp> ops = {
      {OP_LOAD_GLOBAL_BYTE, {1, false, Base::global}},
      {OP_LOAD_GLOBAL_HALF, {2, true, Base::global}},
      {OP_LOAD_GLOBAL_WORD, {4, false, Base::global}},
      {OP_LOAD_LOCAL_BYTE, {1, false, Base::local}},
      {OP_LOAD_LOCAL_HALF, {2, true, Base::local}},
      {OP_LOAD_LOCAL_WORD, {4, false, Base::local}},
      {OP_LOAD_GLOBAL_INDEXED_BYTE, {1, false, Base::global_indexed}},
      {OP_LOAD_GLOBAL_INDEXED_HALF, {2, true, Base::global_indexed}},
      {OP_LOAD_GLOBAL_INDEXED_WORD, {4, false, Base::global_indexed}},
      {OP_LOAD_LOCAL_INDEXED_BYTE, {1, false, Base::local_indexed}},
      {OP_LOAD_LOCAL_INDEXED_HALF, {2, true, Base::local_indexed}},
      {OP_LOAD_LOCAL_INDEXED_WORD, {4, false, Base::local_indexed}},
      {OP_LOAD_INDIRECT_BYTE, {1, false, Base::indirect}},
      {OP_LOAD_INDIRECT_HALF, {2, true, Base::indirect}},
      {OP_LOAD_INDIRECT_WORD, {4, false, Base::indirect}},
  };
  return ops;
}

// Ops whose code calls a library routine or a service ("bl" or "mov lr,pc").
bool changes_lr(const Decoded& d) {
  // An op left out of this set would keep lr_ intact in the model, and a later return through it
  // would be accepted although the real lr had changed.
  static const std::set<uint8_t> library_ops = {
      OP_DIV,          OP_MOD,           OP_DIV_IMM,        OP_MOD_IMM,        OP_INT_TO_FLOAT,   OP_FLOAT_TO_INT,
      OP_FADD,         OP_FADD_FLOAT_INT, OP_FADD_INT_FLOAT, OP_FSUB,           OP_FSUB_FLOAT_INT, OP_FSUB_INT_FLOAT,
      OP_FMUL,         OP_FMUL_FLOAT_INT, OP_FMUL_INT_FLOAT, OP_FDIV,           OP_FDIV_FLOAT_INT, OP_FDIV_INT_FLOAT,
      OP_FNEG,         OP_FCMP_LT,       OP_FCMP_GT,        OP_FCMP_EQ,        OP_FCMP_NE,        OP_FCMP_LE,
      OP_FCMP_GE,      OP_CALL_SERVICE_13};
  if (d.op >= kFirstServiceOp || library_ops.count(d.op)) return true;
  // With a count of 0 nothing is copied and no routine is called, so lr survives.
  return d.op == OP_COPY_INLINE_DATA && d.count > 0;
}

// Width of a store or increment: code 1 byte, 2 halfword, anything else word.
int width_of(uint32_t code) { return code == 1 ? 1 : code == 2 ? 2 : 4; }

// What lies on the ARM stack: a return address or saved evaluation entries.
// lr starts as main's return into the runtime; library and service calls
// change it, so a return through an lr saved after such a call goes astray.
struct ArmSlot {
  // exit_main ends the program, return_to_call uses `call`, saved_entries uses `entries`, and
  // changed_lr marks a value that must not be returned through.
  enum Kind { exit_main, return_to_call, saved_entries, changed_lr } kind;
  size_t call = 0;  // index of the OP_CALL that the return continues
  std::vector<uint32_t> entries;
};

// Holds the state of one run. Nothing resets it, so each program needs its own Machine.
class Machine {
 public:
  // The margin must be in place before decoding, which may read into it, and the index is built
  // from the finished list. Decoding failures leave the constructor as exceptions, caught in
  // interpret().
  explicit Machine(const std::vector<uint8_t>& program) : image_(program) {
    image_.resize(program.size() + kImageMargin, 0);
    ops_ = decode_program(image_);
    for (size_t i = 0; i < ops_.size(); ++i) index_of_[ops_[i].offset] = i;
    memory_.assign(VM_SIZE, 0);
    // Base and top start equal, so the first OP_FUNC_ENTER opens its frame at VM_FIRST_FRAME
    // unless the program moves the top before it.
    frame_base_ = frame_top_ = VM_FIRST_FRAME;
  }

  // With a limit of 5, five ops may execute and a sixth fails; a program that finishes on the
  // fifth is still ok.
  InterpretResult run(long step_limit) {
    InterpretResult result;
    try {
      lr_ = ArmSlot{ArmSlot::exit_main, 0, {}};
      for (long step = 0; !finished_; ++step) {
        if (step >= step_limit) fail("step limit reached");
        if (pc_ >= ops_.size()) fail("ran past the end of the translated text");
        execute(ops_[pc_]);
      }
      result.ok = true;
      result.status = status_;
    } catch (const Failure& failure) {
      // The caller can tell a NaN stop, where no single output is expected, from other failures.
      result.nan = dynamic_cast<const NanFailure*>(&failure) != nullptr;
      // execute() moves pc_ only as its last step, so after a throw it still names the op that
      // failed.
      result.error = std::string(failure.what()) + (pc_ < ops_.size() ? " (op at offset " + std::to_string(ops_[pc_].offset) + ")" : "");
    }
    // Set for failed runs too, so the text printed before the failure is kept.
    result.output = output_;
    return result;
  }

 private:
  uint32_t pop() {
    if (stack_.empty()) fail("pop of an empty evaluation stack");
    uint32_t v = stack_.back();
    stack_.pop_back();
    return v;
  }
  // Returns a reference so that an op can replace its operand in place. It must not be held across
  // a push, which may move the storage.
  uint32_t& top() {
    if (stack_.empty()) fail("empty evaluation stack");
    return stack_.back();
  }
  // At most eight entries are live at once. OP_CALL moves the caller's entries away, so a called
  // function has all eight for itself.
  void push(uint32_t v) {
    if (stack_.size() >= 8) fail("evaluation stack overflow");
    stack_.push_back(v);
  }

  // A target inside an op, or in bytes that neither walk decoded, is a failure and is not rounded
  // to a neighbour.
  size_t index_of(uint32_t target) const {
    auto it = index_of_.find(target);
    if (it == index_of_.end()) fail("branch to offset " + std::to_string(target) + ", which is not an op");
    return it->second;
  }

  // Checks that a data access of `width` bytes at VM address `address` means
  // the same on the machine.
  void check_access(uint32_t address, int width) const {
    if (address % width) fail("unaligned access");
    // Computed in 64 bits so that an address near the top cannot wrap: 0xfffffffc plus 4 is
    // 0x100000000 and fails the size test.
    uint64_t end = uint64_t{address} + width;
    if (end > VM_SIZE) fail("access outside the VM data area");
    // Half-open ranges: a byte at from + 3 overlaps a word at from, an access starting at from + 4
    // does not.
    auto overlaps = [&](uint32_t from, uint32_t to) { return address < to && end > from; };
    if (overlaps(VM_FRAME_TOP, VM_FRAME_TOP + 4) || overlaps(VM_SERVICE_TABLE, VM_SERVICE_TABLE + 4 * VM_SERVICE_SLOTS))
      fail("access to a runtime word");
    for (uint32_t link : link_words_)
      if (overlaps(link, link + 4)) fail("access to a frame's saved frame base");
  }

  uint32_t load(uint32_t address, int width, bool sign_extend) const {
    uint32_t v = 0;
    // Strings lie at any file offset, so no alignment is required here, only that the read stays
    // inside the image and its margin.
    if (address >= kStringRegion) {
      size_t at = address - kStringRegion;
      if (at + width > image_.size()) fail("access outside the program's strings");
      v = little_endian(image_, at, width);
    } else {
      check_access(address, width);
      for (int i = 0; i < width; ++i) v |= uint32_t{memory_[address + i]} << (8 * i);
    }
    if (sign_extend && width == 2) v = static_cast<uint32_t>(sign_extend16(v));
    return v;
  }

  // Writes the low `width` bytes and drops the rest. String addresses get no special case as they
  // do in load(), so they must pass check_access like any other.
  void store(uint32_t address, int width, uint32_t v) {
    check_access(address, width);
    for (int i = 0; i < width; ++i) memory_[address + i] = static_cast<uint8_t>(v >> (8 * i));
  }

  // Arguments lie above the caller's frame top, because a service opens no frame of its own.
  uint32_t argument(int n) const { return load(frame_top_ + VM_ARGUMENTS + 4 * n, 4, false); }

  void print(const char* text, int n) { output_.append(text, static_cast<size_t>(n)); }

  // Returns what r0 holds after the service. Arguments come from VM memory and not from the
  // evaluation stack.
  uint32_t call_service(int slot) {
    char text[64];
    int n = 0;
    switch (slot) {
      case SLOT_PRINT_INT:
        n = kivro_format_int(static_cast<int32_t>(argument(0)), text);
        text[n++] = '\n';
        print(text, n);
        return 0;
      case SLOT_PRINT_FLOAT:
        n = kivro_format_float(argument(0), text);
        text[n++] = '\n';
        print(text, n);
        return 0;
      case SLOT_PRINT_STRING: {
        uint32_t address = argument(0);
        uint32_t length = 0;
        // Goes through load() byte by byte, so it prints strings of the image and of VM memory
        // alike. The zero is not counted: "hi\n" returns 3.
        for (uint8_t c; (c = static_cast<uint8_t>(load(address + length, 1, false))) != 0; ++length)
          output_.push_back(static_cast<char>(c));
        return length;
      }
      case SLOT_PRINT_CHAR:
        output_.push_back(static_cast<char>(argument(0)));
        return 0;
      case SLOT_FILE_SIZE:
      case SLOT_FILE_READ:
        fail("the file services read files outside the program, which the interpreter does not model");
      case SLOT_ADD:
        return argument(0) + argument(1);
      case SLOT_EXIT:
        // Only the low byte counts, as in a process exit status: 259 ends with 3.
        finish(static_cast<int>(argument(0) & 0xff));
        return 0;
      case SLOT_PRINT_PAIR:
        n = kivro_format_int(static_cast<int32_t>(argument(0)), text);
        text[n++] = ' ';
        n += kivro_format_int(static_cast<int32_t>(argument(1)), text + n);
        text[n++] = '\n';
        print(text, n);
        return 0;
      default:
        // A service without an assignment is a regular end of the program with its own status, not
        // a Failure.
        finish(STATUS_UNASSIGNED_SERVICE);
        return 0;
    }
  }

  void finish(int status) {
    finished_ = true;
    status_ = status;
  }

  // The result push rule of calls: r0 is pushed unless OP_CLEAR_STACK follows.
  void push_result(const Decoded& d) {
    // Looks at the raw byte after the call, whether or not that op is reached next. A dropped
    // result also means that a function without a value may be called.
    if (image_.at(d.next) == OP_CLEAR_STACK) return;
    if (!r0_) fail("a call's result is used, but the function returned no single value");
    push(*r0_);
  }

  // The op tables are tried first and the switch takes what is left. `next` defaults to the
  // following op, and only branches, calls and returns replace it.
  void execute(const Decoded& d) {
    // Done before the op itself, so that OP_CALL can still set lr_ to its own return.
    if (changes_lr(d)) lr_ = ArmSlot{ArmSlot::changed_lr, 0, {}};
    size_t next = pc_ + 1;
    bool flags_set = false;
    uint8_t op = d.op;
    int32_t signed_operand = sign_extend16(d.operand);

    if (op >= kFirstServiceOp) {
      r0_ = call_service(op & 0x7f);
      // After an exit there is no following op to receive a result.
      if (!finished_) push_result(d);
    } else if (auto it = int_binary_ops().find(op); it != int_binary_ops().end()) {
      uint32_t t = pop();
      top() = it->second(top(), t);
    } else if (auto it = int_immediate_ops().find(op); it != int_immediate_ops().end()) {
      top() = it->second(top(), static_cast<uint32_t>(signed_operand));
    } else if (auto it = unary_ops().find(op); it != unary_ops().end()) {
      top() = it->second(top());
    } else if (auto it = float_binary_ops().find(op); it != float_binary_ops().end()) {
      uint32_t t = pop();
      uint32_t l = top();
      const FloatBinary& f = it->second;
      // Only a float operand gets the NaN check. The integer -1 has the bits 0xffffffff, a NaN
      // pattern, and must be converted by value.
      float left = f.mix == Mix::int_float ? static_cast<float>(int32_t(l)) : checked_float(l);
      float right = f.mix == Mix::float_int ? static_cast<float>(int32_t(t)) : checked_float(t);
      top() = f.apply(left, right);
    } else if (auto it = load_ops().find(op); it != load_ops().end()) {
      const LoadOp& l = it->second;
      // Plain global and local loads add an entry; the indexed and indirect ones consume the top
      // as index or address and put the value in its place.
      switch (l.base) {
        case Base::global: push(load(d.operand, l.width, l.sign_extend)); break;
        case Base::local: push(load(frame_base_ + d.operand, l.width, l.sign_extend)); break;
        case Base::global_indexed: top() = load(top() + d.operand, l.width, l.sign_extend); break;
        case Base::local_indexed: top() = load(frame_base_ + top() + d.operand, l.width, l.sign_extend); break;
        case Base::indirect: top() = load(top(), l.width, l.sign_extend); break;
      }
    } else {
      switch (op) {
        case OP_PUSH_BYTE: push(d.operand); break;
        // Unlike bytes, halfwords are signed: 0xffff pushes -1, while the byte 0xff pushes 255.
        case OP_PUSH_HALF: push(static_cast<uint32_t>(signed_operand)); break;
        case OP_PUSH_WORD: push(d.operand); break;
        case OP_PUSH_STRING: push(kStringRegion + static_cast<uint32_t>(d.data)); break;
        case OP_SET_FRAME_TOP: frame_top_ = d.operand; break;
        case OP_COPY_INLINE_DATA:
          // Stored bytewise, so the destination needs no alignment, but each byte still passes the
          // access checks.
          for (uint32_t i = 0; i < d.count; ++i) store(d.operand + i, 1, image_.at(d.data + i));
          break;
        case OP_GLOBAL_INDEXED_ADDR:
        case OP_ADDR_ADD_OFFSET: top() += d.operand; break;
        case OP_LOCAL_INDEXED_ADDR: top() += d.operand + frame_base_; break;
        case OP_LOCAL_ADDR: push(frame_base_ + d.operand); break;
        case OP_SHL_IMM: top() = shift_left(top(), d.operand); break;
        case OP_SHR_IMM: top() = shift_right(top(), d.operand); break;
        case OP_NARROW_SHORT:
          // Must come before the top is narrowed: with 0x12348000 the scratch word keeps all of it
          // and the top becomes 0xffff8000.
          store(kScratchWord, 4, top());
          top() = static_cast<uint32_t>(sign_extend16(top()));
          break;
        // The address lies below the value. Bit 7 of the operand makes it relative to the frame
        // base and the low bits give the width. The value stays on the stack unnarrowed, as the
        // result of the assignment.
        case OP_STORE: {
          uint32_t value = pop();
          uint32_t address = top() + ((d.operand & 0x80) ? frame_base_ : 0);
          store(address, width_of(d.operand & 0x7f), value);
          top() = value;
          break;
        }
        // Low five bits: width; bits 5 and 6: kind, where 0 and 2 add, 1 and 3 subtract, and 0 and
        // 1 leave the new value; bit 7: frame-relative. Operand 0x42 on a halfword of 5 stores 6
        // and leaves 5.
        case OP_INC_DEC: {
          int width = width_of(d.operand & 0x1f);
          int kind = (d.operand >> 5) & 3;
          uint32_t address = top() + ((d.operand & 0x80) ? frame_base_ : 0);
          uint32_t old_value = load(address, width, true);
          uint32_t new_value = (kind == 0 || kind == 2) ? old_value + 1 : old_value - 1;
          store(address, width, new_value);
          top() = kind < 2 ? new_value : old_value;
          break;
        }
        // Empties the whole evaluation stack, not just the tested entry.
        case OP_TEST:
          zero_flag_ = top() == 0;
          stack_.clear();
          flags_set = true;
          break;
        case OP_JUMP_IF_ZERO:
          // Flags last for one op only, except that a branch not taken or taken hands them on, so
          // several branches can follow one test.
          if (!flags_valid_) fail("branch on flags that no test set");
          if (zero_flag_) next = index_of(d.operand);
          flags_set = true;
          break;
        case OP_JUMP: next = index_of(d.operand); break;
        case OP_CALL:
          // Entries go on the ARM stack before the callee's OP_FUNC_ENTER pushes lr_, so OP_RETURN
          // finds the return address first and the entries beneath it.
          arm_stack_.push_back(ArmSlot{ArmSlot::saved_entries, 0, stack_});
          stack_.clear();
          lr_ = ArmSlot{ArmSlot::return_to_call, pc_, {}};
          next = index_of(d.operand);
          break;
        // The new frame starts at the old top. With base 0xf00, top 0x1000 and operand 0x20, 0xf00
        // is saved at 0x1004, the base becomes 0x1000 and the top 0x1020.
        case OP_FUNC_ENTER: {
          arm_stack_.push_back(lr_);
          uint32_t base = frame_top_;
          store(base + 4, 4, frame_base_);
          // Registered after the store, because check_access refuses writes to a registered link
          // word.
          link_words_.insert(base + 4);
          frame_base_ = base;
          frame_top_ = base + d.operand;
          break;
        }
        case OP_RETURN: {
          r0_.reset();
          // Only a single remaining entry counts as a return value; with none or several, r0_
          // stays empty and using the result fails.
          if (stack_.size() == 1) r0_ = stack_.back();
          stack_.clear();
          frame_top_ = frame_base_;
          // Unregistered before the load below, which check_access would otherwise refuse, and
          // while frame_base_ still points at the frame being left.
          link_words_.erase(frame_base_ + 4);
          frame_base_ = load(frame_base_ + 4, 4, false);
          if (arm_stack_.empty() || arm_stack_.back().kind == ArmSlot::saved_entries)
            fail("return without a return address on the stack");
          ArmSlot slot = arm_stack_.back();
          arm_stack_.pop_back();
          if (slot.kind == ArmSlot::changed_lr) fail("return through an lr that a library or service call changed");
          if (slot.kind == ArmSlot::exit_main) {
            finish(0);
            break;
          }
          // The rest of the OP_CALL: its saved entries back, then its result.
          if (arm_stack_.empty() || arm_stack_.back().kind != ArmSlot::saved_entries)
            fail("call without saved entries");
          // The caller's entries come back before the result is pushed, so the result lands on top
          // of them.
          stack_ = arm_stack_.back().entries;
          arm_stack_.pop_back();
          push_result(ops_[slot.call]);
          next = slot.call + 1;
          break;
        }
        case OP_CALL_SERVICE_13:
          // The service reads its first argument from memory, so the 0 is stored there first. Its
          // return value is dropped and r0_ is left alone.
          store(frame_top_ + VM_ARGUMENTS, 4, 0);
          call_service(13);
          break;
        case OP_STORE_ARG: store(frame_top_ + d.operand, 4, pop()); break;
        case OP_CLEAR_STACK: stack_.clear(); break;
        default: fail("op without meaning " + std::to_string(op));
      }
    }
    // An op that does not set flags_set invalidates the flags for its successor.
    flags_valid_ = flags_set;
    pc_ = next;
  }

  std::vector<uint8_t> image_;
  std::vector<Decoded> ops_;
  // From an op's file offset to its position in ops_.
  std::map<size_t, size_t> index_of_;
  std::vector<uint8_t> memory_;
  // Addresses of the saved frame bases of the frames now open; OP_FUNC_ENTER adds one and
  // OP_RETURN removes it.
  std::set<uint32_t> link_words_;
  std::vector<uint32_t> stack_;
  std::vector<ArmSlot> arm_stack_;
  ArmSlot lr_{ArmSlot::exit_main, 0, {}};
  std::optional<uint32_t> r0_;
  uint32_t frame_base_ = 0, frame_top_ = 0;
  // A position in ops_, not a file offset.
  size_t pc_ = 0;
  bool zero_flag_ = false, flags_valid_ = false;
  bool finished_ = false;
  int status_ = -1;
  std::string output_;
};

}  // namespace

// The string begins right after the op byte, so an OP_PUSH_STRING at offset 16 yields 0xc0000011,
// the same value that execute() pushes.
uint32_t interpreted_string_address(size_t op_offset) { return kStringRegion + static_cast<uint32_t>(op_offset + 1); }

InterpretResult interpret(const std::vector<uint8_t>& program, long step_limit) {
  try {
    // Construction decodes the program, so its failures are caught below, without output; run()
    // reports its own.
    Machine machine(program);
    return machine.run(step_limit);
  } catch (const Failure& failure) {
    InterpretResult result;
    result.error = failure.what();
    return result;
  } catch (const std::out_of_range&) {
    InterpretResult result;
    result.error = "program ends inside an op";
    return result;
  }
}

}  // namespace kivro::exec
