/*
 * Builds small stack-machine programs as assembly text and pairs each with the output and exit
 * status it must give. Fixed programs are string constants with their expected output beside them,
 * while the table-driven ones grow source and output side by side in one loop, so the two must
 * stay in step. The expected text is written down or computed here in C++ and does not come from
 * running a program. The bodies pass through program_source, make_programs gathers them into one
 * list, and handwritten_programs builds that list once and shares it.
 */
#include "handwritten_programs.h"

#include <algorithm>
#include <functional>
#include <string>

#include "program_text.h"

namespace kivro::exec {
namespace {

// Decimal text for both program operands and expected output. The long long parameter lets callers
// pass values such as -2147483648 without narrowing them first.
std::string number(long long v) { return std::to_string(v); }

// ---------------------------------------------------------------------------
// Integer arithmetic, division and shifts.

const char* kIntegerArithmetic = R"(
    push_byte 200
    push_half -300
    add
    print_int
    push_word 0x12345678
    push_word 0x11111111
    sub
    print_int
    push_half -7
    push_byte 6
    mul
    print_int
    push_word 0xf0f0f0f0
    push_word 0xff00ff00
    and
    print_int
    push_word 0xf0f0f0f0
    push_word 0xff00ff00
    or
    print_int
    push_word 0xf0f0f0f0
    push_word 0xff00ff00
    xor
    print_int
    push_byte 5
    neg
    print_int
    push_byte 0
    not
    print_int
    push_byte 10
    add_imm 0x10
    add_imm -4
    add_imm 257
    add_imm 0
    print_int
    push_byte 10
    sub_imm -32768
    sub_imm 0x7f00
    sub_imm 0
    print_int
    push_byte 7
    mul_imm 1
    mul_imm -3
    mul_imm 8
    print_int
    push_byte 9
    mul_imm 0
    print_int
    push_word 100000
    mul_imm 32767
    print_int
    push_word 0xff000000
    print_int
    push_word 0xffffffff
    print_int
    push_half -32768
    print_int
    push_half -128
    print_int
    push_half 0x1234
    print_int
    push_byte 255
    print_int
)";

// Results are 32-bit and print as signed. 0xf0f0f0f0 and 0xff00ff00 give 0xf000f000, printed as
// -268374016, and 100000 * 32767 = 3276700000 wraps to -1018267296. The chained immediates make 10
// + 16 - 4 + 257 + 0 = 279 and 10 + 32768 - 32512 + 0 = 266. At the end push_byte 255 stays 255,
// while push_half sign-extends, so -128 stays -128.
const char* kIntegerArithmeticOutput =
    "-100\n19088743\n-42\n-268374016\n-983056\n267390960\n-5\n-1\n279\n266\n-168\n0\n-1018267296\n"
    "-16777216\n-1\n-32768\n-128\n4660\n255\n";

// Covers the four sign combinations for div and mod, then the immediate forms. The last two
// programs keep other values on the stack below the operands, so a division that disturbs them
// shows up in the sums.
const char* kDivision = R"(
    push_byte 7
    push_byte 2
    div
    print_int
    push_half -7
    push_byte 2
    div
    print_int
    push_byte 7
    push_half -2
    div
    print_int
    push_half -7
    push_half -2
    div
    print_int
    push_byte 7
    push_byte 2
    mod
    print_int
    push_half -7
    push_byte 2
    mod
    print_int
    push_byte 7
    push_half -2
    mod
    print_int
    push_half -7
    push_half -2
    mod
    print_int
    push_word 0x80000000
    push_half -1
    div
    print_int
    push_word 0x80000000
    push_half -1
    mod
    print_int
    push_byte 100
    div_imm 7
    print_int
    push_half -100
    div_imm 7
    print_int
    push_byte 100
    div_imm -7
    print_int
    push_word 1000000
    div_imm 1000
    print_int
    push_byte 100
    mod_imm 7
    print_int
    push_half -100
    mod_imm 7
    print_int
    push_byte 100
    mod_imm -7
    print_int
    push_half 12345
    mod_imm 256
    print_int
    push_half 1000
    push_byte 17
    push_byte 5
    mod
    add
    print_int
    push_half 1000
    push_byte 3
    push_byte 17
    div_imm 5
    add
    add
    print_int
)";

// Quotients truncate toward zero and the remainder takes the sign of the dividend: -7 / 2 is -3
// with remainder -1, and 7 / -2 is -3 with remainder 1. The overflowing 0x80000000 / -1 must wrap
// to -2147483648 with remainder 0 and must not trap. The closing sums are 1000 + 17 % 5 = 1002 and
// 1000 + (3 + 17 / 5) = 1006.
const char* kDivisionOutput =
    "3\n-3\n-3\n3\n1\n-1\n1\n-1\n-2147483648\n0\n14\n-14\n-14\n1000\n2\n-2\n2\n57\n1002\n1006\n";

// Shift counts at and past the word size, where C++ leaves the result undefined. The expected
// results follow the ARM register shift, which uses the low byte of the count: 32 and 33 clear the
// value, but 256 counts as 0 and 257 as 1.
const char* kShifts = R"(
    push_byte 1
    push_byte 0
    shl
    print_int
    push_byte 1
    push_byte 31
    shl
    print_int
    push_byte 1
    push_byte 32
    shl
    print_int
    push_byte 1
    push_byte 33
    shl
    print_int
    push_byte 3
    push_half 256
    shl
    print_int
    push_byte 3
    push_half 257
    shl
    print_int
    push_word 0x80000000
    push_byte 31
    shr
    print_int
    push_word 0x80000000
    push_byte 32
    shr
    print_int
    push_word 0x80000000
    push_byte 0
    shr
    print_int
    push_half -1
    push_byte 4
    shr
    print_int
    push_byte 5
    shl_imm 0
    shl_imm 4
    print_int
    push_byte 1
    shl_imm 31
    print_int
    push_byte 1
    shl_imm 32
    print_int
    push_byte 1
    shl_imm 65535
    print_int
    push_half -1
    shr_imm 31
    print_int
    push_half -1
    shr_imm 32
    print_int
    push_half -1
    shr_imm 0
    print_int
    push_half -16
    shr_imm 1
    print_int
)";

// 3 shifted by 256 stays 3, and by 257 becomes 6. The immediate 65535 has low byte 255 and so
// gives 0. Right shifts are logical: -1 by 4 gives 0x0fffffff = 268435455, and -16 by 1 gives
// 0x7ffffff8 = 2147483640.
const char* kShiftsOutput =
    "1\n-2147483648\n0\n0\n3\n6\n1\n0\n-2147483648\n268435455\n80\n-2147483648\n0\n0\n1\n0\n-1\n2147483640\n";

// ---------------------------------------------------------------------------
// Comparisons and logical operators, as values and as branch conditions.

// One condition: the lines that leave it on the stack and whether it holds.
struct Condition {
  // Must end in a newline, since the next op is appended directly. With `print_values` the text
  // appears twice in one program, so it may not define a label.
  std::string lines;
  bool holds;
};

// Prints each condition's truth value (-1 or 0) when `print_values`, then
// branches on it: a condition that holds prints its number.
HandProgram branch_program(const std::string& name, const std::vector<Condition>& conditions, bool print_values) {
  // Source and expected output grow together, one condition at a time; a change to one needs the
  // matching change to the other.
  std::string body, output;
  for (size_t i = 0; i < conditions.size(); ++i) {
    const Condition& c = conditions[i];
    // Numbers start at 1, so a printed id can't be confused with the closing 0. The id also keeps
    // the skip labels distinct.
    std::string id = number(static_cast<long long>(i + 1));
    // Computes the condition once for its value and again below for the branch, so both uses of
    // the same ops are tested. The second integer comparison, 3 == 3, thus expects "-1" and then
    // its number, "2".
    if (print_values) {
      body += c.lines + "print_int\n";
      output += c.holds ? "-1\n" : "0\n";
    }
    // The jump is taken when the condition is zero, which skips the print. A wrong branch
    // therefore adds or drops an id in the output, and that id tells which condition failed.
    body += c.lines + "test\njump_if_zero skip" + id + "\npush_byte " + id + "\nprint_int\nskip" + id + ":\n";
    if (c.holds) output += id + "\n";
  }
  // Gives the last skip label an instruction to land on and proves that control reached the end of
  // the chain, even if the final condition is false.
  body += "push_byte 0\nprint_int\n";
  output += "0\n";
  return {name, program_source(body), output, 0};
}

using Relation = std::function<bool(long long, long long)>;
// One relation in its three op forms, with the C++ predicate that decides the expected result for
// all of them.
struct RelationOp {
  const char* registers;  // two-value form
  const char* immediate;  // immediate form
  const char* floats;     // float form
  Relation holds;
};

// Shared by the three comparison builders, so a relation added here is tested in its two-value,
// immediate and float forms at once. The left argument of `holds` is the value pushed first; the
// right one is pushed second or given as the immediate.
const std::vector<RelationOp>& relations() {
  static const std::vector<RelationOp> table = {
      {"cmp_eq", "cmp_eq_imm", "fcmp_eq", [](long long l, long long r) { return l == r; }},
      {"cmp_ne", "cmp_ne_imm", "fcmp_ne", [](long long l, long long r) { return l != r; }},
      {"cmp_le", "cmp_le_imm", "fcmp_le", [](long long l, long long r) { return l <= r; }},
      {"cmp_ge", "cmp_ge_imm", "fcmp_ge", [](long long l, long long r) { return l >= r; }},
      {"cmp_gt", "cmp_gt_imm", "fcmp_gt", [](long long l, long long r) { return l > r; }},
      {"cmp_lt", "cmp_lt_imm", "fcmp_lt", [](long long l, long long r) { return l < r; }},
  };
  return table;
}

// Crosses each relation with pairs that are less, equal and greater. The mixed signs matter: an
// unsigned compare would read -5 as 4294967291 and call it greater than 3. The pair of -70000 and
// 70000 adds operands too wide for 16 bits.
HandProgram integer_comparisons() {
  const std::pair<int, int> pairs[] = {{-5, 3}, {3, 3}, {3, -5}, {-70000, 70000}};
  std::vector<Condition> conditions;
  for (const RelationOp& r : relations())
    for (auto [l, t] : pairs)
      conditions.push_back({"push_word " + number(l) + "\npush_word " + number(t) + "\n" + r.registers + "\n", r.holds(l, t)});
  return branch_program("IntegerComparisons", conditions, true);
}

// Besides the immediate's encoding, the pairs check the edges around it: 256 against 256 is equal
// and 255 against 256 is just below, so an immediate that is off by one flips at least one
// relation.
HandProgram immediate_comparisons() {
  // Immediates that fit "cmp" (3, 256) and that take the literal form (-5, 257).
  const std::pair<int, int> pairs[] = {{-5, 3}, {3, 3}, {3, -5}, {-5, -5}, {300, 257}, {256, 256}, {255, 256}};
  std::vector<Condition> conditions;
  for (const RelationOp& r : relations())
    for (auto [l, v] : pairs)
      conditions.push_back({"push_word " + number(l) + "\n" + r.immediate + " " + number(v) + "\n", r.holds(l, v)});
  return branch_program("ImmediateComparisons", conditions, true);
}

HandProgram float_comparisons() {
  const std::pair<float, float> pairs[] = {{-1.5f, 2.0f}, {2.0f, 2.0f}, {2.0f, -1.5f}, {0.0f, -0.0f}};
  std::vector<Condition> conditions;
  auto order = [](float v) { return static_cast<long long>(v * 4); };  // exact for these values
  for (const RelationOp& r : relations())
    for (auto [l, t] : pairs)
      conditions.push_back({"push_word " + float_word(l) + "\npush_word " + float_word(t) + "\n" + r.floats + "\n",
                            r.holds(order(l), order(t))});
  return branch_program("FloatComparisons", conditions, true);
}

// Conditions in every shape that the post-optimiser folds into a branch.
HandProgram branch_shapes() {
  // Takes two operands from the stack, the second into slot 12 and then the first into slot 8, and
  // leaves their sum as the condition. This makes a service result, not an arithmetic op, the
  // thing being tested.
  const std::string add_service = "store_arg 12\nstore_arg 8\nservice 4\n";
  // The values are chosen so that a fold which tests the wrong bits gives the wrong answer:
  // narrow_byte turns 0x100 into 0 but 0x101 into 1, and 0x40000000 shifted left by 2 leaves
  // nothing in 32 bits. The ids printed start with 3, 5, 6, 7, 10, so inserting an entry renumbers
  // those after it.
  std::vector<Condition> conditions = {
      {"push_byte 5\npush_byte 0\nlogical_and\n", false},
      {"push_byte 0\npush_byte 7\nlogical_and\n", false},
      {"push_byte 5\npush_byte 7\nlogical_and\n", true},
      {"push_byte 0\npush_byte 0\nlogical_or\n", false},
      {"push_byte 0\npush_byte 3\nlogical_or\n", true},
      {"push_byte 4\npush_byte 0\nlogical_or\n", true},
      {"push_byte 0\nlogical_not\n", true},
      {"push_byte 9\nlogical_not\n", false},
      {"push_half 0x100\nnarrow_byte\n", false},
      {"push_half 0x101\nnarrow_byte\n", true},
      {"push_byte 0\n", false},
      {"push_byte 1\n", true},
      {"push_byte 9\nmul_imm 0\n", false},
      {"push_word 0x40000000\nshl_imm 2\n", false},
      {"push_byte 1\nshl_imm 2\n", true},
      {"push_byte 0\npush_byte 0\n" + add_service, false},
      {"push_byte 2\npush_byte 3\n" + add_service, true},
      {"push_byte 99\npush_byte 0\n", false},  // test of r7: not folded
      {"push_byte 99\npush_byte 1\n", true},
      {"push_word 0x10000\nnarrow_short\n", false},
      {"push_word 0x10001\nnarrow_short\n", true},
      {"push_word 0x10000000\nlogical_not\nlogical_not\n", true},
      {"push_byte 3\npush_byte 4\ncmp_lt\npush_byte 5\npush_byte 4\ncmp_gt\nlogical_and\n", true},
      {"push_byte 3\npush_byte 4\ncmp_gt\npush_byte 5\npush_byte 4\ncmp_lt\nlogical_or\n", false},
  };
  // Values are not printed here, because a condition that holds may leave something other than -1;
  // 1 shifted left by 2, for example, leaves 4.
  return branch_program("BranchShapes", conditions, false);
}

// ---------------------------------------------------------------------------
// Loads, stores and address formation.

const char* kGlobalLoads = R"(
    copy_inline_data 0x400 [0x81 0x82 0x83 0x84 0x7f 0x7e 0xfe 0xff]
    copy_inline_data 0x1230 [0x81 0x82 0x83 0x84 0x7f 0x7e 0xfe 0xff]
    copy_inline_data 0xffc [1 2 3 4 5 6 7 8]
    load_global_byte 0x400
    print_int
    load_global_half 0x400
    print_int
    load_global_half 0x404
    print_int
    load_global_word 0x400
    print_int
    load_global_word 0x404
    print_int
    load_global_byte 0x1231
    print_int
    load_global_half 0x1232
    print_int
    load_global_word 0x1234
    print_int
    load_global_byte 0xfff
    print_int
    load_global_byte 0x1000
    print_int
    push_byte 0xfe
    push_half -2
    store 0x02
    clear_stack
    load_global_half 0xfe
    print_int
    push_half 0x200
    load_global_indexed_byte 0x200
    print_int
    push_half 0x230
    load_global_indexed_byte 0x1000
    print_int
    push_byte 3
    load_global_indexed_byte 0x1230
    print_int
    push_byte 2
    load_global_indexed_half 0x400
    print_int
    push_byte 4
    load_global_indexed_half 0x1230
    print_int
    push_byte 4
    load_global_indexed_word 0x400
    print_int
    push_half 0x234
    load_global_indexed_word 0x1000
    print_int
    push_byte 0
    load_global_indexed_word 0x1234
    print_int
    push_half 0x401
    load_indirect_byte
    print_int
    push_half 0x406
    load_indirect_half
    print_int
    push_half 0x400
    load_indirect_word
    print_int
    push_half 0x3f0
    global_indexed_addr 0x10
    load_indirect_byte
    print_int
    push_byte 0x30
    global_indexed_addr 0x1200
    load_indirect_byte
    print_int
    push_byte 1
    global_indexed_addr 0x1230
    load_indirect_byte
    print_int
    push_byte 0x34
    addr_add_offset 0x1200
    load_indirect_word
    print_int
)";

// Bytes load zero-extended, halves sign-extended and words little-endian: 0x81 prints 129, 0x81
// 0x82 form 0x8281 = -32127, and the first four bytes form 0x84838281 = -2071756159. The 4 and 5
// are the bytes on either side of address 0x1000. The indexed loads then reach the same data by
// base plus index, such as 0x200 + 0x200 for 0x400.
const char* kGlobalLoadsOutput =
    "129\n-32127\n32383\n-2071756159\n-98689\n130\n-31613\n-98689\n4\n5\n-2\n"
    "129\n129\n132\n-31613\n32383\n-98689\n-98689\n-98689\n"
    "130\n-2\n-2071756159\n129\n129\n130\n-98689\n";

// A store takes the address from below the value and leaves the value on the stack without
// narrowing it: 0x1ff stored with mode 0x01 prints 511, though the byte loads back as 255. Where
// that leftover isn't printed, clear_stack drops it. Modes 0x04, 0x21 and 0x7f must write a whole
// word: a byte store under 0x21 would leave 0x34 = 52 instead of 4660.
const char* kGlobalStores = R"(
    push_half 0x500
    push_half 0x1ff
    store 0x01
    print_int
    load_global_byte 0x500
    print_int
    load_global_half 0x500
    print_int
    push_half 0x502
    push_half -2
    store 0x02
    print_int
    load_global_half 0x502
    print_int
    load_global_byte 0x502
    print_int
    load_global_word 0x500
    print_int
    push_half 0x504
    push_word 0x12345678
    store 0x00
    clear_stack
    load_global_word 0x504
    print_int
    push_half 0x508
    push_half -5
    store 0x7f
    clear_stack
    load_global_word 0x508
    print_int
    push_half 0x50c
    push_half 0x1234
    store 0x21
    clear_stack
    load_global_word 0x50c
    print_int
    push_word 0x1238
    push_word 0x11223344
    store 0x04
    clear_stack
    push_word 0x1238
    load_indirect_word
    print_int
)";

// The seventh value shows that narrow stores leave their neighbours alone: byte 0xff at 0x500, an
// untouched zero at 0x501 and half 0xfffe at 0x502 read together as 0xfffe00ff = -130817.
const char* kGlobalStoresOutput = "511\n255\n255\n-2\n-2\n254\n-130817\n305419896\n-5\n4660\n287454020\n";

// Mode bit 0x80 makes the store treat its address as a frame offset; local_addr already yields a
// full address, so those stores use mode 0x00. The same slots are then read directly, through a
// formed address and with an index: 8 on base 0x10 and 4 on base 0x14 both reach 0x18, which holds
// 77.
const char* kLocals = R"(
    push_byte 0x10
    push_half -300
    store 0x80
    clear_stack
    load_local_word 0x10
    print_int
    load_local_byte 0x10
    print_int
    load_local_half 0x10
    print_int
    push_byte 0x14
    push_half 0x1234
    store 0x82
    clear_stack
    load_local_half 0x14
    print_int
    push_byte 0x16
    push_half 0x4321
    store 0x81
    clear_stack
    load_local_byte 0x16
    print_int
    local_addr 0x18
    push_byte 77
    store 0x00
    clear_stack
    load_local_word 0x18
    print_int
    local_addr 0x1010
    push_byte 88
    store 0x00
    clear_stack
    load_local_word 0x1010
    print_int
    load_local_byte 0x1010
    print_int
    load_local_half 0x1010
    print_int
    push_byte 8
    local_indexed_addr 0x10
    load_indirect_word
    print_int
    push_byte 0x10
    local_indexed_addr 0x1000
    load_indirect_word
    print_int
    push_byte 0
    local_indexed_addr 0x1010
    load_indirect_word
    print_int
    push_byte 4
    load_local_indexed_word 0x14
    print_int
    push_byte 0x10
    load_local_indexed_word 0x1000
    print_int
    push_byte 0
    load_local_indexed_word 0x1010
    print_int
    push_byte 2
    load_local_indexed_half 0x14
    print_int
    push_byte 0
    load_local_indexed_half 0x1010
    print_int
    push_byte 6
    load_local_indexed_byte 0x10
    print_int
    push_byte 0x10
    load_local_indexed_byte 0x1000
    print_int
    push_byte 0
    load_local_indexed_byte 0x1010
    print_int
)";

// -300 is 0xfffffed4, so its low byte loads as 212 and its low half as -300. The byte store of
// 0x4321 keeps 0x21 = 33. The later half load at 0x16 also expects 33, so the unwritten byte at
// 0x17 must read as zero.
const char* kLocalsOutput =
    "-300\n212\n-300\n4660\n33\n77\n88\n88\n88\n77\n88\n88\n77\n88\n88\n33\n88\n33\n88\n88\n";

// Every OP_INC_DEC form: base r9 and r10, the four step kinds, three widths.
// Each starts from the value whose step crosses the width's range.
HandProgram increments() {
  // The two start values are used by direction: incrementing kinds begin at `up_from`,
  // decrementing ones at `down_from`.
  struct Width {
    int code;
    const char* store_mode;  // OP_STORE width code
    const char* load;        // global load op
    long long up_from, down_from;
    std::function<long long(long long)> narrow;  // what memory keeps, as loaded
  };
  // Bytes wrap from 255 to 0 and, being unsigned when loaded, from 0 to 255. Halves and words wrap
  // between their signed limits.
  const Width widths[] = {
      {1, "1", "load_global_byte", 255, 0, [](long long v) { return v & 0xff; }},
      {2, "2", "load_global_half", 32767, -32768, [](long long v) { return static_cast<int16_t>(v); }},
      {0, "0", "load_global_word", 2147483647, -2147483648LL, [](long long v) { return static_cast<int32_t>(v); }},
  };
  std::string body, output;
  for (int kind = 0; kind < 4; ++kind) {
    for (bool frame_base : {false, true}) {
      for (const Width& w : widths) {
        // Kinds 0 and 2 add one, 1 and 3 subtract one; 0 and 1 leave the new value on the stack, 2
        // and 3 the old one.
        bool up = kind == 0 || kind == 2;
        bool post = kind >= 2;
        long long old_value = up ? w.up_from : w.down_from;
        long long new_value = up ? old_value + 1 : old_value - 1;
        // Bit 7 selects the frame base, bits 5 and 6 the kind, and the low bits the width. Kind 3
        // on a frame half gives 0x80 | 0x60 | 2 = 0xe2, written as 226 in the source.
        int mode = (frame_base ? 0x80 : 0) | (kind << 5) | w.code;
        // The variable lies at VM 0x600, or at frame offset 0x40 of main's frame.
        std::string address = frame_base ? "push_byte 0x40\n" : "push_half 0x600\n";
        std::string store_mode = frame_base ? "0x8" + std::string(w.store_mode) : w.store_mode;
        // Puts the start value into the variable anew for every case, since all cases with the
        // same base share one address. clear_stack removes the value the store leaves behind.
        body += address + "push_word " + number(old_value) + "\nstore " + store_mode + "\nclear_stack\n";
        body += address + "inc_dec " + number(mode) + "\nprint_int\n";
        // Reads the variable back by an op other than inc_dec, so the stored result is checked
        // apart from the one left on the stack.
        body += frame_base ? std::string("local_addr 0x40\n") + "load_indirect_" + (w.code == 1 ? "byte" : w.code == 2 ? "half" : "word") + "\n"
                           : std::string(w.load) + " 0x600\n";
        body += "print_int\n";
        // The stack result is the full 32-bit value, not cut to the variable's width: a
        // pre-increment of byte 255 prints 256 while memory then holds 0. Only for a word does the
        // cast wrap, from 2147483648 to -2147483648.
        output += number(static_cast<int32_t>(post ? old_value : new_value)) + "\n";
        output += number(w.narrow(new_value)) + "\n";
      }
    }
  }
  return {"IncrementsAndDecrements", program_source(body), output, 0};
}

// ---------------------------------------------------------------------------
// Strings and inline data.

HandProgram strings_and_data() {
  // 256 letters plus the terminator make a copy of 257 bytes. Starting at 0x1301, the last letter
  // lands on 0x1400, where a later byte load checks it.
  std::string long_text(256, 'a');
  for (size_t i = 0; i < long_text.size(); ++i) long_text[i] = static_cast<char>('a' + i % 26);
  // An empty copy must write nothing, not even a terminator, so "copied" prints twice. The "!"
  // copied to 0x704 replaces only the "e", and the 1 and 2 pushed before that copy must still add
  // up to 3 after it.
  std::string body = R"(
    push_string "Hello, world\n"
    print_string
    push_string ""
    store_arg 8
    service 3
    print_int
    push_string "abcd"
    store_arg 8
    service 3
    print_int
    push_string "xyz"
    global_indexed_addr 1
    load_indirect_byte
    print_int
    copy_inline_data 0x700 "copied\n\0"
    push_half 0x700
    print_string
    copy_inline_data 0x700 ""
    push_half 0x700
    print_string
    push_byte 1
    push_byte 2
    copy_inline_data 0x704 "!"
    add
    print_int
    push_half 0x700
    print_string
    copy_inline_data 0x1301 ")" + long_text + R"(\0"
    push_half 0x1301
    print_string
    push_string "\n"
    print_string
    load_global_byte 0x1400
    print_int
    copy_inline_data 0x13000 [0x11 0x22 0x33 0x44 0x55]
    load_global_word 0x13000
    print_int
    load_global_byte 0x13004
    print_int
    push_word 0x12f
    print_char
    push_byte 10
    print_char
)";
  // Service 3 prints its string and returns the length, hence "0" for the empty string and
  // "abcd4". Letter 255 is 'a' + 255 % 26 = 'v', printed as 118. The bytes 0x11 to 0x44 read as
  // 0x44332211 = 1144201745, and print_char keeps the low byte of 0x12f, which is "/".
  std::string output = "Hello, world\n0\nabcd4\n121\ncopied\ncopied\n3\ncopi!d\n" + long_text + "\n" +
                       number(long_text[255]) + "\n1144201745\n85\n/\n";
  return {"StringsAndInlineData", program_source(body), output, 0};
}

// ---------------------------------------------------------------------------
// Calls, recursion, services.

const char* kFunctions = R"(
fact:
    func_enter 0x10
    load_local_word 8
    cmp_le_imm 1
    test
    jump_if_zero recurse
    push_byte 1
    return
recurse:
    load_local_word 8
    load_local_word 8
    sub_imm 1
    store_arg 8
    call fact
    mul
    return
digits:
    func_enter 0x18
    load_local_word 8
    mul_imm 100
    load_local_word 12
    mul_imm 10
    add
    load_local_word 16
    add
    return
no_value:
    func_enter 8
    push_string "no value\n"
    print_string
    return
seven:
    func_enter 0x104
    push_byte 7
    return
big_frame:
    func_enter 0x1234
    push_byte 0x20
    push_byte 99
    store 0x80
    clear_stack
    call seven
    load_local_word 0x20
    add
    return
)";

// The lines `line` n times.
std::string repeat(const std::string& line, int n) {
  std::string text;
  for (int i = 0; i < n; ++i) text += line;
  return text;
}

// Pushes 1 to n: n live entries.
std::string push_one_to(int n) {
  // push_byte limits n to 255; the callers here stay at 8 or below.
  std::string text;
  for (int i = 1; i <= n; ++i) text += "push_byte " + number(i) + "\n";
  return text;
}

// Calls and services with up to eight live entries around them.
std::string calls_body() {
  // Arguments are stored from the last to the first, because store_arg takes the top of the stack.
  // With 1000 kept below, fact(3) = 6 becomes the third argument of digits, giving 126; adding 40
  // + 2 from service 4 makes 1168. The add counts must match the entries left: seven entries plus
  // one result need seven adds, while the eight around call_service_13, which leaves no result,
  // also need seven.
  return R"(
    push_byte 10
    store_arg 8
    call fact
    print_int
    push_half 1000
    push_byte 1
    push_byte 2
    push_byte 3
    store_arg 8
    call fact
    store_arg 16
    store_arg 12
    store_arg 8
    call digits
    add
    push_byte 40
    push_byte 2
    store_arg 12
    store_arg 8
    service 4
    add
    print_int
    call no_value
    clear_stack
)" + push_one_to(7) + "call seven\n" + repeat("add\n", 7) + "print_int\n" +
         push_one_to(6) + "push_byte 10\npush_byte 20\nstore_arg 12\nstore_arg 8\nservice 4\n" + repeat("add\n", 6) +
         "print_int\n" + "push_byte 77\nstore_arg 12\n" + push_one_to(8) + "call_service_13\n" + repeat("add\n", 7) +
         "print_int\n" + "call big_frame\nprint_int\npush_byte 42\nexit\n";
}

// 35 is 1 to 7 plus the 7 returned, 51 is 1 to 6 plus 30, and 36 is 1 to 8 alone. The 77 shows
// that an argument stored before eight pushes still reaches the service. 106 is 99 + 7, so
// big_frame's local survives the nested call.
const char* kCallsOutput = "3628800\n1168\nno value\n35\n51\n0 77\n36\n106\n";

// ---------------------------------------------------------------------------
// Floating point and narrowing.

HandProgram floats() {
  struct Case {
    std::string lines;
    std::string printed;
  };
  // Pushes the float as a word operand, so values such as -0.0 and 1e-7 need no float syntax in
  // the assembly.
  auto f = [](float v) { return "push_word " + float_word(v) + "\n"; };
  auto i = [](int v) { return "push_word " + number(v) + "\n"; };
  // Mixed forms name their operands in push order, which matters for subtraction and division: 2.5
  // - 3 is -0.5. 16777217 is 2^24 + 1, which a float can't hold, so it rounds to 16777216.
  // Negating 0.0 must print 0.000000, as 0 - 0.0 does; flipping the sign bit would print
  // -0.000000.
  const Case cases[] = {
      {f(1.5f) + f(2.25f) + "fadd\n", "3.750000"},
      {f(2.5f) + i(3) + "fadd_float_int\n", "5.500000"},
      {i(6) + f(1.5f) + "fadd_int_float\n", "7.500000"},
      {f(5.5f) + f(0.25f) + "fsub\n", "5.250000"},
      {f(2.5f) + i(3) + "fsub_float_int\n", "-0.500000"},
      {i(3) + f(0.5f) + "fsub_int_float\n", "2.500000"},
      {f(1.5f) + f(-2.0f) + "fmul\n", "-3.000000"},
      {f(0.5f) + i(7) + "fmul_float_int\n", "3.500000"},
      {i(3) + f(0.25f) + "fmul_int_float\n", "0.750000"},
      {f(1.0f) + f(4.0f) + "fdiv\n", "0.250000"},
      {f(7.5f) + i(2) + "fdiv_float_int\n", "3.750000"},
      {i(1) + f(0.125f) + "fdiv_int_float\n", "8.000000"},
      {i(2) + f(3.0f) + "fdiv_int_float\n", "0.666667"},
      {f(1.0f) + i(3) + "fdiv_float_int\n", "0.333333"},
      {f(0.1f) + f(0.2f) + "fadd\n", "0.300000"},
      {i(-7) + "int_to_float\n", "-7.000000"},
      {i(16777217) + "int_to_float\n", "16777216.000000"},
      {f(2.5f) + "fneg\n", "-2.500000"},
      {f(0.0f) + "fneg\n", "0.000000"},
      {f(-0.0f) + "fneg\n", "0.000000"},
      {f(-3.5f) + "fabs\n", "3.500000"},
      {f(1.0f) + f(0.0f) + "fdiv\n", "inf"},
      {f(-1.0f) + f(0.0f) + "fdiv\n", "-inf"},
      {f(1e-7f) + "fneg\n", "-0.000000"},
  };
  // Conversion truncates toward zero and saturates: 3e9 gives 2147483647 and -3e9 the lowest int.
  // That one is written as a subtraction because 2147483648 doesn't fit an int literal.
  const std::pair<std::string, int> to_int[] = {
      {f(-2.75f), -2}, {f(2.99f), 2}, {f(3e9f), 2147483647}, {f(-3e9f), -2147483647 - 1}, {f(-0.5f), 0},
  };
  // narrow_byte zero-extends and narrow_short sign-extends, so -1 becomes 255 in one and stays -1
  // in the other; 0x18000 keeps 0x8000, which is -32768.
  const std::pair<std::string, int> narrowing[] = {
      {i(0x1234) + "narrow_byte\n", 0x34},     {i(-1) + "narrow_byte\n", 255},
      {i(0x12345678) + "narrow_short\n", 0x5678}, {i(0x18000) + "narrow_short\n", -32768},
      {i(-1) + "narrow_short\n", -1},
  };
  std::string body, output;
  for (const Case& c : cases) {
    body += c.lines + "print_float\n";
    output += c.printed + "\n";
  }
  for (const auto& [lines, value] : to_int) {
    body += lines + "float_to_int\nprint_int\n";
    output += number(value) + "\n";
  }
  for (const auto& [lines, value] : narrowing) {
    body += lines + "print_int\n";
    output += number(value) + "\n";
  }
  // A float kept below the operands of a call survives it.
  body += f(1.25f) + i(10) + i(4) + "div\nfadd_float_int\nprint_float\n";
  output += "3.250000\n";
  return {"FloatingPointAndNarrowing", program_source(body), output, 0};
}

// ---------------------------------------------------------------------------
// Every op that calls a library routine, at every stack depth from its
// operands alone to eight entries: distinct values below the operands must
// survive the call.

struct LibraryCall {
  // Appended to the program's name, so it must be unique in the table.
  std::string name;
  std::string lines;  // pushes the operands, then the op
  // Stack entries the lines need at their peak; it sets how many values fit below them.
  int operands;
  // Chooses the printing service: 2 for a float result, 1 for an integer.
  bool float_result;
  std::string result;
};

// Results must be exact as printed, since they are compared as text at every depth. The lines may
// leave just one entry, the result, or the adds that unwind the stack would pair the wrong values.
std::vector<LibraryCall> library_calls() {
  auto f = [](float v) { return "push_word " + float_word(v) + "\n"; };
  auto i = [](int v) { return "push_word " + number(v) + "\n"; };
  return {
      {"Div", i(100) + i(7) + "div\n", 2, false, "14"},
      {"Mod", i(100) + i(7) + "mod\n", 2, false, "2"},
      {"DivImm", i(100) + "div_imm 7\n", 1, false, "14"},
      {"ModImm", i(100) + "mod_imm -7\n", 1, false, "2"},
      {"IntToFloat", i(6) + "int_to_float\n", 1, true, "6.000000"},
      {"FloatToInt", f(2.75f) + "float_to_int\n", 1, false, "2"},
      {"Fadd", f(2.5f) + f(1.25f) + "fadd\n", 2, true, "3.750000"},
      {"FaddFloatInt", f(2.5f) + i(3) + "fadd_float_int\n", 2, true, "5.500000"},
      {"FaddIntFloat", i(6) + f(1.5f) + "fadd_int_float\n", 2, true, "7.500000"},
      {"Fsub", f(2.5f) + f(1.25f) + "fsub\n", 2, true, "1.250000"},
      {"FsubFloatInt", f(2.5f) + i(3) + "fsub_float_int\n", 2, true, "-0.500000"},
      {"FsubIntFloat", i(3) + f(0.5f) + "fsub_int_float\n", 2, true, "2.500000"},
      {"Fmul", f(1.5f) + f(-2.0f) + "fmul\n", 2, true, "-3.000000"},
      {"FmulFloatInt", f(0.5f) + i(7) + "fmul_float_int\n", 2, true, "3.500000"},
      {"FmulIntFloat", i(3) + f(0.25f) + "fmul_int_float\n", 2, true, "0.750000"},
      {"Fdiv", f(1.0f) + f(4.0f) + "fdiv\n", 2, true, "0.250000"},
      {"FdivFloatInt", f(7.5f) + i(2) + "fdiv_float_int\n", 2, true, "3.750000"},
      {"FdivIntFloat", i(1) + f(0.125f) + "fdiv_int_float\n", 2, true, "8.000000"},
      {"Fneg", f(2.5f) + "fneg\n", 1, true, "-2.500000"},
      {"FcmpLt", f(1.5f) + f(2.5f) + "fcmp_lt\n", 2, false, "-1"},
      {"FcmpGt", f(1.5f) + f(2.5f) + "fcmp_gt\n", 2, false, "0"},
      {"FcmpEq", f(1.5f) + f(2.5f) + "fcmp_eq\n", 2, false, "0"},
      {"FcmpNe", f(1.5f) + f(2.5f) + "fcmp_ne\n", 2, false, "-1"},
      {"FcmpLe", f(1.5f) + f(2.5f) + "fcmp_le\n", 2, false, "-1"},
      {"FcmpGe", f(1.5f) + f(2.5f) + "fcmp_ge\n", 2, false, "0"},
      // memcpy with the values below live; the load shows the copy happened.
      {"CopyInlineData", "copy_inline_data 0x700 [0x2a 0 0 0]\nload_global_word 0x700\n", 0, false, "42"},
  };
}

HandProgram library_call_at_every_depth(const LibraryCall& call) {
  std::string body, output;
  // The result needs an entry even when the op has no operands, hence the minimum of 1. Two
  // operands allow 0 to 6 values below, one or none allows 0 to 7, so the total stays within
  // eight.
  for (int below = 0; below + std::max(call.operands, 1) <= 8; ++below) {
    // Multiples of 1111 make a lost or swapped entry easy to recognise; the largest, 7777, still
    // fits push_half.
    for (int k = 1; k <= below; ++k) body += "push_half " + number(1111 * k) + "\n";
    // Each print pushes the service's result, 0, which the next add folds away.
    body += call.lines + "store_arg 8\nservice " + (call.float_result ? "2" : "1") + "\n";
    output += call.result + "\n";
    // Unwinds from the top, so the values come out in reverse. Div with two below pushes 1111,
    // 2222, 100 and 7, and expects 14, 2222, 1111.
    for (int k = below; k >= 1; --k) {
      body += "add\nstore_arg 8\nservice 1\n";
      output += number(1111 * k) + "\n";
    }
    // Drops the 0 left by the last print, so the next depth starts from an empty stack.
    body += "clear_stack\n";
  }
  return {"LibraryCallAtEveryDepth_" + call.name, program_source(body), output, 0};
}

std::vector<HandProgram> make_programs() {
  // The last field is the exit status. It is 42 where the program ends with its own exit op, and
  // 126 for the unassigned service, which must stop the program: "1" is printed and the 2 after
  // the service is not.
  std::vector<HandProgram> programs = {
      {"IntegerArithmetic", program_source(kIntegerArithmetic), kIntegerArithmeticOutput, 0},
      {"DivisionAndRemainder", program_source(kDivision), kDivisionOutput, 0},
      {"Shifts", program_source(kShifts), kShiftsOutput, 0},
      integer_comparisons(),
      immediate_comparisons(),
      float_comparisons(),
      branch_shapes(),
      {"GlobalLoads", program_source(kGlobalLoads), kGlobalLoadsOutput, 0},
      {"GlobalStores", program_source(kGlobalStores), kGlobalStoresOutput, 0},
      {"LocalsAndFrameAddresses", program_source(kLocals, "", 0x2000), kLocalsOutput, 0},
      increments(),
      strings_and_data(),
      {"CallsRecursionAndServices", program_source(calls_body(), kFunctions), kCallsOutput, 42},
      floats(),
      {"UnassignedServiceSlot", program_source("push_byte 1\nprint_int\nservice 9\npush_byte 2\nprint_int\n"), "1\n", 126},
  };
  // One program per library op, so a failure names the op directly.
  for (const LibraryCall& call : library_calls()) programs.push_back(library_call_at_every_depth(call));
  return programs;
}

}  // namespace

const std::vector<HandProgram>& handwritten_programs() {
  // Built on the first call and kept until the process ends, so references into the list stay
  // valid for callers.
  static const std::vector<HandProgram> programs = make_programs();
  return programs;
}

}  // namespace kivro::exec
