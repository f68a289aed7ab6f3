// Programs in which any op may follow any op: natcomp must accept them and
// GNU as must accept its output, whatever the order. Each step appends one
// op, or a short run, chosen at random among the ops whose stack effect the
// live entries allow, with the shapes that strain the literal pools made
// common: literal loads (alone and in long runs), tests before any op, deep
// stacks, and inline data and strings of 4 to 64 KiB, often right after a
// literal load and a test. The programs need not run: branch and call
// targets are ops anywhere in the program.
#include <cmath>
#include <optional>
#include <random>
#include <string>

#include "bytecode/program_builder.h"
#include "codegen/dispatch.h"
#include "opcodes/opcodes.h"
#include "program_generator.h"

namespace kivro::test {
namespace {

constexpr int kRegisters = 8;

// Ops that need more than their stack effect from the generator.
bool is_special(uint8_t op) {
  switch (op) {
    case OP_TEST: case OP_JUMP_IF_ZERO: case OP_JUMP: case OP_CALL: case OP_PUSH_STRING:
    case OP_COPY_INLINE_DATA: case OP_INC_DEC:
      return true;
    default:
      return false;
  }
}

class AnyOrderGenerator {
 public:
  explicit AnyOrderGenerator(const ProgramOptions& options) : options_(options), rng_(options.seed) {
    for (const OpInfo* info = op_list_begin(); info != op_list_end(); ++info)
      if (op_is_supported(info->value) && !is_special(info->value)) plain_.push_back(info);
  }

  std::vector<uint8_t> generate() {
    initialisation_segment();
    b_.op(OP_FUNC_ENTER, {frame_size()});
    while (b_.offset() < options_.target_size) step();
    for (ProgramBuilder::Label label : forward_) b_.bind(label);
    b_.op(OP_RETURN).end();
    return b_.build();
  }

 private:
  uint32_t next() { return static_cast<uint32_t>(rng_()); }
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
  bool chance(int per_mille) { return pick(1000) < per_mille; }

  // Values that no rotated 8-bit immediate (nor its complement) gives: bits
  // 0 and 16 set, bits 8 and 24 clear.
  uint32_t literal_word() { return (next() | 0x00010001u) & ~0x01000100u; }
  // A 16-bit operand that sign-extends to such a value: bits 0 and 12 set, bit 15 clear.
  uint32_t literal_half() { return (next() & 0x7fffu) | 0x1001u; }
  uint32_t frame_size() { return chance(500) ? 4 * static_cast<uint32_t>(pick(64)) : literal_word() & 0xffffff; }

  // The initialisation walk runs with no free register, so its ops push
  // nothing; sometimes it sets the frame top and copies data, large or small.
  void initialisation_segment() {
    if (chance(500)) return;
    b_.op(OP_SET_FRAME_TOP, {next() & 0xffffff});
    if (chance(500)) b_.op(OP_COPY_INLINE_DATA, {data(chance(500) ? large_size() : pick(64))});
    if (chance(300)) b_.op(OP_CALL_SERVICE_13);
  }

  // 4 to 64 KiB, smaller sizes more often (log-uniform).
  size_t large_size() {
    double exponent = std::uniform_real_distribution<double>(12.0, 16.0)(rng_);
    return std::min<size_t>(65535, static_cast<size_t>(std::exp2(exponent)));
  }

  ProgramBuilder::Data data(size_t size) {
    std::vector<uint8_t> bytes(size);
    for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(next());
    return {next() & 0xffffff, bytes};
  }

  std::string text(size_t size) {
    std::string s(size, ' ');
    for (char& c : s) c = static_cast<char>(1 + next() % 255);
    return s;
  }

  // A label to branch or call to: an op already placed or one still to come.
  ProgramBuilder::Label target() {
    if (!bound_.empty() && chance(500)) return bound_[static_cast<size_t>(pick(static_cast<int>(bound_.size())))];
    forward_.push_back(b_.label());
    return forward_.back();
  }

  void bind_some_labels() {
    if (forward_.empty() || !chance(200)) return;
    size_t at = static_cast<size_t>(pick(static_cast<int>(forward_.size())));
    b_.bind(forward_[at]);
    bound_.push_back(forward_[at]);
    forward_.erase(forward_.begin() + static_cast<long>(at));
  }

  // One op that loads a constant from the literal pool, when the stack allows it.
  void literal_load() {
    int kind = pick(entries_ < kRegisters ? 5 : 2);
    if (kind == 0) {
      b_.op(OP_SET_FRAME_TOP, {next() & 0xffffff});
    } else if (kind == 1 && entries_ == 0) {
      b_.op(OP_FUNC_ENTER, {literal_word() & 0xffffff});
    } else if (kind == 1) {
      b_.op(static_cast<Op>(OP_MUL_IMM + pick(3)), {literal_half()});  // multiply, divide, remainder
    } else {
      if (kind == 2) b_.op(OP_PUSH_WORD, {literal_word()});
      if (kind == 3) b_.op(OP_PUSH_HALF, {literal_half()});
      if (kind == 4) b_.op(static_cast<Op>(OP_LOAD_GLOBAL_BYTE + pick(3)), {0x1000u | (next() & 0xfff000)});
      ++entries_;
    }
  }

  // Pushes until every register is taken, mostly with literal loads.
  void deep_stack() {
    while (entries_ < kRegisters) {
      if (chance(700))
        literal_load();
      else
        plain_op(true);
    }
  }

  void test() {
    if (entries_ == 0 && chance(600)) literal_load();
    if (entries_ == 0) plain_op(true);
    b_.op(OP_TEST);
    entries_ = 0;
  }

  // A call or service call: its result is pushed unless OP_CLEAR_STACK follows.
  void call(bool service) {
    if (service)
      b_.service(pick(128));
    else
      b_.op(OP_CALL, {target()});
    if (entries_ == kRegisters || chance(400)) {
      b_.op(OP_CLEAR_STACK);
      entries_ = 0;
    } else {
      ++entries_;
    }
  }

  // Inline data or a string of 4 to 64 KiB, often right after a literal
  // load, a test, or both.
  void large_op() {
    int prefix = pick(8);
    if (prefix < 2 && chance(500)) {  // the test then names r8, as the post-pass looks for
      b_.op(OP_CLEAR_STACK);
      entries_ = 0;
    }
    if (prefix < 3) literal_load();
    if (prefix < 2 || prefix == 3) test();
    std::optional<ProgramBuilder::Label> label;  // a branch target: a branch back to it follows
    if (chance(250)) b_.bind(*(label = b_.label()));
    if (entries_ < kRegisters && chance(500)) {
      b_.op(OP_PUSH_STRING, {text(large_size())});
      ++entries_;
    } else {
      b_.op(OP_COPY_INLINE_DATA, {data(large_size())});
    }
    if (label) b_.op(OP_JUMP_IF_ZERO, {*label});
  }

  // Any op of fixed size whose stack effect fits; `push` asks for one that pushes.
  void plain_op(bool push = false) {
    for (;;) {
      const OpInfo* info = plain_[static_cast<size_t>(pick(static_cast<int>(plain_.size())))];
      int pushes = info->pushes == kResultPushRule ? 1 : info->pushes;
      if (push && pushes - info->pops <= 0) continue;
      if (info->pops > entries_ || entries_ - info->pops + pushes > kRegisters) continue;
      std::vector<ProgramBuilder::Operand> operands;
      for (const char* c = info->operands; *c; ++c) {
        switch (*c) {
          case 'z': operands.push_back(text(static_cast<size_t>(pick(24)))); break;
          case 'd': operands.push_back(data(static_cast<size_t>(pick(24)))); break;
          case 't': operands.push_back(target()); break;
          case 'b': operands.push_back(next() & 0xff); break;
          case 'h': operands.push_back(chance(300) ? literal_half() : next() & 0xff); break;
          case 'w': operands.push_back(chance(500) ? literal_word() : next() & 0xff); break;
          default: operands.push_back(chance(300) ? next() & 0xffffff : next() & 0xfc); break;  // a, f
        }
      }
      b_.op(static_cast<Op>(info->value), operands);
      entries_ = info->clears ? 0 : entries_ - info->pops + pushes;
      return;
    }
  }

  void step() {
    bind_some_labels();
    int kind = pick(1000);
    if (kind < 12) {
      large_op();
    } else if (kind < 140) {
      literal_load();
    } else if (kind < 160) {  // a run of literal loads
      for (int n = 1 + pick(chance(100) ? 1500 : 12); n > 0; --n) literal_load();
    } else if (kind < 260) {
      test();
    } else if (kind < 280) {  // tests in a row, each of a fresh value
      for (int n = 1 + pick(8); n > 0; --n) test();
    } else if (kind < 300) {
      deep_stack();
    } else if (kind < 340) {
      b_.op(OP_JUMP_IF_ZERO, {target()});
    } else if (kind < 350) {
      b_.op(OP_JUMP, {target()});
    } else if (kind < 370) {
      call(kind < 360);
    } else if (kind < 380 && entries_ > 0 && entries_ < kRegisters) {
      b_.op(OP_INC_DEC, {static_cast<uint32_t>(pick(256))});
    } else {
      plain_op();
    }
  }

  ProgramOptions options_;
  std::mt19937 rng_;
  ProgramBuilder b_;
  std::vector<const OpInfo*> plain_;
  std::vector<ProgramBuilder::Label> bound_, forward_;
  int entries_ = 0;
};

}  // namespace

std::vector<uint8_t> generate_any_order_program(const ProgramOptions& options) {
  return AnyOrderGenerator(options).generate();
}

}  // namespace kivro::test
