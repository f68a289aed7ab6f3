// Stores and the increment/decrement forms, built from base, width and step kind.
#include <gtest/gtest.h>

#include <cstdio>

#include "bytecode/program_builder.h"
#include "op_case.h"
#include "text/messages.h"

namespace kivro {
namespace {

using test::expect_op;
using test::OpCase;

}  // namespace

TEST(Stores, BaseAndWidthComeFromTheModeByte) {
  struct Case {
    uint8_t mode;
    const char* store;
  } cases[] = {
      {0x01, "\tstrb\tr7,[r9,r8]"},  {0x02, "\tstrh\tr7,[r9,r8]"},  {0x00, "\tstr\tr7,[r9,r8]"},
      {0x04, "\tstr\tr7,[r9,r8]"},   {0x21, "\tstr\tr7,[r9,r8]"},   {0x7f, "\tstr\tr7,[r9,r8]"},
      {0x81, "\tstrb\tr7,[r10,r8]"}, {0x82, "\tstrh\tr7,[r10,r8]"}, {0x80, "\tstr\tr7,[r10,r8]"},
      {0x84, "\tstr\tr7,[r10,r8]"},  {0xff, "\tstr\tr7,[r10,r8]"},
  };
  for (auto c : cases) {
    char what[16];
    snprintf(what, sizeof what, "mode 0x%02x", c.mode);
    // The mode byte is followed by a byte the store must not consume.
    expect_op({what, {0x6e, c.mode, 0x02}, 6, {c.store, "\tmov\tr8,r7"}, 7, 2});
  }
  expect_op({"top entries r1, r2", {0x6e, 0x01}, 0, {"\tstrb\tr1,[r9,r2]", "\tmov\tr2,r1"}, 1, 2});
}

TEST(Stores, IncrementAndDecrementForms) {
  OpCase cases[] = {
      {"pre-increment byte, r9", {0x70, 0x01}, 6,
       {"\tldrb\tr0,[r9,r7]", "\tadd\tr0,r0,#1", "\tstrb\tr0,[r9,r7]", "\tmov\tr7,r0"}, 6, 2},
      {"pre-decrement half, r9", {0x70, 0x22}, 6,
       {"\tldrsh\tr0,[r9,r7]", "\tsub\tr0,r0,#1", "\tstrh\tr0,[r9,r7]", "\tmov\tr7,r0"}, 6, 2},
      {"post-increment word code 4, r9", {0x70, 0x44}, 6,
       {"\tldr\tr0,[r9,r7]", "\tadd\tr1,r0,#1", "\tstr\tr1,[r9,r7]", "\tmov\tr7,r0"}, 6, 2},
      {"post-decrement byte, r10", {0x70, 0xe1}, 6,
       {"\tldrb\tr0,[r10,r7]", "\tsub\tr1,r0,#1", "\tstrb\tr1,[r10,r7]", "\tmov\tr7,r0"}, 6, 2},
      {"pre-decrement half, r10", {0x70, 0xa2}, 6,
       {"\tldrsh\tr0,[r10,r7]", "\tsub\tr0,r0,#1", "\tstrh\tr0,[r10,r7]", "\tmov\tr7,r0"}, 6, 2},
      {"post-increment half, r10", {0x70, 0xc2}, 6,
       {"\tldrsh\tr0,[r10,r7]", "\tadd\tr1,r0,#1", "\tstrh\tr1,[r10,r7]", "\tmov\tr7,r0"}, 6, 2},
      {"pre-increment word, r10", {0x70, 0x9f}, 7,
       {"\tldr\tr0,[r10,r8]", "\tadd\tr0,r0,#1", "\tstr\tr0,[r10,r8]", "\tmov\tr8,r0"}, 7, 2},
      {"post-decrement at r2", {0x70, 0x60}, 1,
       {"\tldr\tr0,[r9,r2]", "\tsub\tr1,r0,#1", "\tstr\tr1,[r9,r2]", "\tmov\tr2,r0"}, 1, 2},
      // A pre form uses only r0, so the address may be the eighth entry.
      {"pre-increment at r1", {0x70, 0x80}, 0,
       {"\tldr\tr0,[r10,r1]", "\tadd\tr0,r0,#1", "\tstr\tr0,[r10,r1]", "\tmov\tr1,r0"}, 0, 2},
  };
  for (const OpCase& c : cases) expect_op(c);
  // Width code is bits 4-0 only: 0x00, 0x03 and 0x1f are all words.
  for (uint8_t mode : {0x00, 0x03, 0x1f})
    expect_op({"word pre-increment", {0x70, mode}, 6,
               {"\tldr\tr0,[r9,r7]", "\tadd\tr0,r0,#1", "\tstr\tr0,[r9,r7]", "\tmov\tr7,r0"}, 6, 2});
}

// Post forms step into r1; with the address in r1 they would overwrite it
// before the store, so they are rejected and nothing is emitted.
TEST(Stores, PostFormsWithTheAddressInR1AreRejected) {
  for (uint8_t mode : {0x40, 0x61, 0xc2, 0xe0}) {
    auto run = test::run_op({0x70, mode}, 0);
    EXPECT_FALSE(run.ok) << int(mode);
    EXPECT_EQ(run.text, "") << int(mode);
  }
}

TEST(Stores, RejectedPostFormEndsNatcompWithStatusOne) {
  ProgramBuilder b;
  b.end();
  for (int i = 0; i < 8; ++i) b.op(OP_PUSH_BYTE, {4u});
  size_t offset = b.offset();
  b.op(OP_INC_DEC, {0x40u}).op(OP_CLEAR_STACK).end();
  test::TempDir dir;
  test::write_file(dir / "prog.bin", b.build());
  auto result = test::run_program(NATCOMP_PATH, {"prog.bin"}, dir.path());
  char message[256];
  snprintf(message, sizeof message, msg::kStackBounds.gbk, 0x70u, static_cast<unsigned>(offset));
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.output, std::string(msg::kBanner.gbk) + msg::kBannerTool.gbk + message);
  // No output file, and no temporary one left behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()), 1);
}

}  // namespace kivro
