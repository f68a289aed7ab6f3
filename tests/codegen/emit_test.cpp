// The translator's output path: the compiler reads each template of `emit`.
// Whatever the template, the text must be what printf writes and the
// literal pool accounting what reading that text gives.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "codegen/literal_pool.h"
#include "codegen/translator.h"

namespace kivro {
namespace {

// The text and pool state that printf and a plain reading of each line give.
struct Reference {
  std::string text;
  LiteralPoolTracker pool;

  void add(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    std::string piece(static_cast<size_t>(vsnprintf(nullptr, 0, format, again)) + 1, '\0');
    va_end(again);
    vsnprintf(piece.data(), piece.size(), format, args);
    va_end(args);
    piece.pop_back();
    text += piece;
    track_emitted_text(pool, piece);
  }
};

void expect_same_pool(const LiteralPoolTracker& got, const LiteralPoolTracker& want) {
  EXPECT_EQ(got.pending_loads, want.pending_loads);
  EXPECT_EQ(got.distance, want.distance);
  EXPECT_EQ(got.after_test, want.after_test);
}

// Each line of the table is emitted twice, into the translator and into
// the reference alike.
#define BOTH(format, ...)                       \
  do {                                          \
    u.emit<format>(__VA_ARGS__);                \
    ref.add(format __VA_OPT__(, ) __VA_ARGS__); \
  } while (0)

TEST(Emit, WritesWhatPrintfWritesAndAccountsEveryLine) {
  std::vector<uint8_t> image(64, 0);
  Translator u(image.data(), image.size());
  Reference ref;
  // A load is pending, so that every instruction line moves the distance.
  u.pool.pending_loads = ref.pool.pending_loads = 1;
  u.pool.distance = ref.pool.distance = 8;
  const std::string long_words = [] {
    std::string s;
    for (int i = 0; i < 40; ++i) s += "\t.word\t0x1\n";
    return s + "\tldr\tr1,=0x2";
  }();
  const std::string long_name(300, 'x');
  for (int round = 0; round < 2; ++round) {
    u.pool.after_test = ref.pool.after_test = true;
    BOTH("\n.L%d:", 12345);  // a label leaves the test's flags standing
    EXPECT_EQ(u.pool.after_test, ref.pool.after_test);
    BOTH("\n\tldr\tr%d,=0x%x", 3, 0xdeadbeefu);
    BOTH("\n\tmov\tr%d,#0x%x", 0, 0u);
    BOTH("\n\tadd\tr%d,r%d,#%d", 10, -1, -2147483647 - 1);
    BOTH("\n\tsub\tr%d,r%d,#%d", 2147483647, 1234567, 99);
    BOTH("\n\t%s\tr%d,[%s,#0x%x]", "ldr", 5, "r9", 0xau);
    BOTH("\n\t%s\tr%d,%s", "ldr", 2, "=0x10");            // a literal load brought by %s
    BOTH("\n\t%s", "mov\tr0,r1\n\tldr\tr2,=0x5");          // two lines from one %s
    BOTH("\n\t%s", long_words.c_str());                    // longer than a %s's room
    BOTH("\n\tbl\t%s", long_name.c_str());
    BOTH("\n\t.wor%x", 0xdu);                              // a number that makes a word line
    BOTH("\n\tld%sr\t", "");
    BOTH("\n\t.word\t0x%zx", static_cast<size_t>(0x123456789aull));
    BOTH("\n\tb\t.L%d\n\t.ltorg\n.L%d:", 7, 7);
    BOTH("\n\t.align\t2");
    BOTH("\n\tadd\tr0,r0,#%d%%%s", 5, "\n\tldr\tr3,=0x1");
    BOTH("\n\t.word\t%08x\n\t%5d", 0x1fu, 42);               // conversions the library formats
    // The first two bytes of a line brought by %s: a pool, a word, nothing.
    BOTH("\n\t%s", ".ltorg");
    BOTH("\n%s", "\t.word\t0x5");
    BOTH("\n%s", "");
    BOTH("\n%s\t%s", "", "ldr");
    // A "=" in the template itself: the line is read whatever the %s brings.
    BOTH("\n\t%s\tr0,=0x%x", "ldr", 0x1234u);
    BOTH("\n\t%s\tr0,=0x%x", "mov", 0x1234u);
    // Literal bytes beyond one block: before, between and after conversions.
    BOTH("\n\t.word\t0x1,0x2,0x3,0x4,0x5,0x6,0x7,%d", 8);
    BOTH("\n\tadd\tr%d,r1,r2 @ a comment well past one block of bytes %s and on", 4, "x");
    BOTH("\n\tldr\tr12,[r9,#0x24]\n\tstr\tr%d,[r12,#0x%x]\n\tldr\tr12,[r9,#0x24]", 3, 0x10u);
    BOTH("\n\tb\t.L%d\n\t%s\n.L%d:", 9, "ldr\tr1,=0x3", 9);  // a literal load in the middle line
    // Hex digits around the pair table's edges.
    BOTH("\n\t.word\t0x%x,0x%x,0x%x,0x%x,0x%x,0x%x", 0xfu, 0x10u, 0xffu, 0x100u, 0xfffu, 0xffffffffu);
    BOTH("\t.text\n\n\t.align\t2\n\t.global\tmain\nmain:");
    BOTH("\n");
    expect_same_pool(u.pool, ref.pool);
  }
  u.finish_text();
  EXPECT_EQ(u.text, ref.text);
}

#undef BOTH

// An op label means nothing to the pool, and text written after the
// translation is cut still lands behind it.
TEST(Emit, OpLabelsAndWritesAfterTheCut) {
  std::vector<uint8_t> image(64, 0);
  Translator t(image.data(), image.size());
  t.pool.pending_loads = 1;
  t.pool.distance = 8;
  t.pool.after_test = true;
  for (size_t offset : {size_t{0}, size_t{0x10}, size_t{0xabcdef}, size_t{0xffffffff}, size_t{0x1234567890}}) {
    t.op_offset = offset;
    t.emit_op_label();
  }
  EXPECT_EQ(t.pool.distance, 8u);
  EXPECT_TRUE(t.pool.after_test);
  t.finish_text();
  t.emit<"\n\tmov\tr%d,r0">(4);
  t.finish_text();
  EXPECT_EQ(t.text, "\nC0:\nC10:\nCabcdef:\nCffffffff:\nC1234567890:\n\tmov\tr4,r0");
  EXPECT_EQ(t.pool.distance, 12u);
}

}  // namespace
}  // namespace kivro
