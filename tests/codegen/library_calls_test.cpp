// Library routines may change r0..r3: every op that calls one keeps the
// entries it does not consume and reads its operands before they are lost.
// The text changes only where a value would be lost (six or more entries).
#include <gtest/gtest.h>

#include "opcodes/opcodes.h"
#include "op_case.h"

namespace kivro::test {

using namespace kivro;

// A register is saved only if it is one of r1 to r3 and holds an entry still needed after the
// call. At depth 0 division consumes r1 and r2, so r3 alone is pushed; at depth 3 the lowest entry
// is in r4 and nothing is.
TEST(LibraryCalls, DeepStacksSaveWhatTheCallWouldChange) {
  // Mixed int and float ops make two calls with separate save lists. In int*float at depth 0, r1
  // still holds the right operand during the conversion, so r1 and r3 are saved; once r1 has
  // become an argument, only r3 is saved around __mulsf3. The restore must come before that
  // operand is read, and the result is copied out of r0 last.
  const GeneratorCase cases[] = {
      {"division with five entries: unchanged", {OP_DIV}, 3,
       {"\tmov\tr0,r5", "\tmov\tr1,r4", "\tbl\t__divsi3", "\tmov\tr5,r0"}, 4},
      {"division with eight entries: r3 kept", {OP_DIV}, 0,
       {"\tmov\tr0,r2", "\tmov\tr1,r1", "\tstmfd\tsp!,{r3}", "\tbl\t__divsi3", "\tldmfd\tsp!,{r3}", "\tmov\tr2,r0"}, 1},
      {"immediate division, top in r1: read before the divisor", {OP_DIV_IMM, 7, 0}, 0,
       {"\tmov\tr0,r1", "\tmov\tr1,#0x7", "\tstmfd\tsp!,{r2-r3}", "\tbl\t__divsi3", "\tldmfd\tsp!,{r2-r3}",
        "\tmov\tr1,r0"},
       0},
      {"immediate remainder with seven entries", {OP_MOD_IMM, 0xff, 0xff}, 1,
       {"\tldr\tr1,=0xffffffff", "\tmov\tr0,r2", "\tstmfd\tsp!,{r3}", "\tbl\t__modsi3", "\tldmfd\tsp!,{r3}",
        "\tmov\tr2,r0"},
       1},
      {"conversion with six entries", {OP_INT_TO_FLOAT}, 2,
       {"\tmov\tr0,r3", "\tbl\t__floatsisf", "\tmov\tr3,r0"}, 2},
      {"conversion with eight entries", {OP_FLOAT_TO_INT}, 0,
       {"\tmov\tr0,r1", "\tstmfd\tsp!,{r2-r3}", "\tbl\t__fixsfsi", "\tldmfd\tsp!,{r2-r3}", "\tmov\tr1,r0"}, 0},
      {"negation with seven entries", {OP_FNEG}, 1,
       {"\tmov\tr0,#0", "\tmov\tr1,r2", "\tstmfd\tsp!,{r3}", "\tbl\t__subsf3", "\tldmfd\tsp!,{r3}", "\tmov\tr2,r0"}, 1},
      {"int+float, top in r3 read after the conversion", {OP_FADD_INT_FLOAT}, 2,
       {"\tmov\tr0,r4", "\tstmfd\tsp!,{r3}", "\tbl\t__floatsisf", "\tldmfd\tsp!,{r3}", "\tmov\tr1,r3", "\tbl\t__addsf3",
        "\tmov\tr4,r0"},
       3},
      {"int*float with eight entries", {OP_FMUL_INT_FLOAT}, 0,
       {"\tmov\tr0,r2", "\tstmfd\tsp!,{r1,r3}", "\tbl\t__floatsisf", "\tldmfd\tsp!,{r1,r3}", "\tmov\tr1,r1",
        "\tstmfd\tsp!,{r3}", "\tbl\t__mulsf3", "\tldmfd\tsp!,{r3}", "\tmov\tr2,r0"},
       1},
      {"float-int, left in r3 read after the conversion", {OP_FSUB_FLOAT_INT}, 1,
       {"\tmov\tr0,r2", "\tstmfd\tsp!,{r3}", "\tbl\t__floatsisf", "\tldmfd\tsp!,{r3}", "\tmov\tr1,r0", "\tmov\tr0,r3",
        "\tbl\t__subsf3", "\tmov\tr3,r0"},
       2},
      {"float-int addition, left in r3", {OP_FADD_FLOAT_INT}, 1,
       {"\tmov\tr0,r2", "\tstmfd\tsp!,{r3}", "\tbl\t__floatsisf", "\tldmfd\tsp!,{r3}", "\tmov\tr1,r3", "\tbl\t__addsf3",
        "\tmov\tr3,r0"},
       2},
      {"float comparison with eight entries", {OP_FCMP_LT}, 0,
       {"\tmov\tr0,r2", "\tmov\tr1,r1", "\tstmfd\tsp!,{r3}", "\tbl\t__ltsf2", "\tldmfd\tsp!,{r3}", "\tcmp\tr0,#0",
        "\tmvnlt\tr2,#0", "\tmovge\tr2,#0"},
       1},
  };
  for (const GeneratorCase& c : cases) expect_generator(c);
}

// The copy itself loads r1 and r2 with arguments, so the save has to precede those moves and not
// just the call. The restore stands after .L2, where the branch over the data lands.
TEST(LibraryCalls, InlineDataCopiesKeepEntriesInR1ToR3) {
  // pc reads as the address of the add plus 8, so #4 reaches past bl and b to the data at .L1; an
  // instruction inserted between them would break that distance. The ten bytes are the op, a
  // 3-byte destination 0x1000, a 2-byte length 4 and four data bytes. Two labels are taken, so the
  // counter goes from 1 to 3.
  const OpCase cases[] = {
      {"five entries: unchanged",
       {OP_COPY_INLINE_DATA, 0x00, 0x10, 0x00, 0x04, 0x00, 'a', 'b', 'c', 'd'}, 3,
       {"C30:", "\tmov\tr0,#0x1000", "\tadd\tr0,r0,r9", "\tmov\tr2,#0x4", "\tadd\tr1,pc,#4", "\tbl\tmemcpy",
        "\tb\t.L2", ".L1:", "\t.word\t0x64636261", ".L2:"},
       3, 10, 1, 3},
      {"seven entries: r2 and r3 saved around the whole copy",
       {OP_COPY_INLINE_DATA, 0x00, 0x10, 0x00, 0x04, 0x00, 'a', 'b', 'c', 'd'}, 1,
       {"C30:", "\tstmfd\tsp!,{r2-r3}", "\tmov\tr0,#0x1000", "\tadd\tr0,r0,r9", "\tmov\tr2,#0x4", "\tadd\tr1,pc,#4",
        "\tbl\tmemcpy", "\tb\t.L2", ".L1:", "\t.word\t0x64636261", ".L2:", "\tldmfd\tsp!,{r2-r3}"},
       1, 10, 1, 3},
  };
  for (const OpCase& c : cases) expect_op(c);
}

}  // namespace kivro::test
