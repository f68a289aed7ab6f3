// Whole programs through the generators of constants, loads, stores and
// control flow: a golden translation, and a program that uses every form of
// those ops, both checked with the ARM assembler.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "bytecode/program_builder.h"
#include "bytecode/source_assembler.h"
#include "support/test_support.h"

namespace kivro {
namespace {

const std::filesystem::path kGoldenDir = std::filesystem::path(KIVRO_SOURCE_DIR) / "tests/codegen/golden";

// The translation (before the post-pass) of golden/<name>.kvs. With
// KIVRO_UPDATE_GOLDEN set, the expected text is rewritten from it instead.
struct Golden {
  std::string actual;
  std::string expected;
};

Golden translate_golden(const std::string& name) {
  auto program = assemble_source(test::read_file(kGoldenDir / (name + ".kvs")));
  auto translation = test::translate_in_memory(program);
  EXPECT_TRUE(translation.ok);
  return {translation.text, test::golden_text(kGoldenDir / (name + ".s"), translation.text)};
}

void expect_assembles(const std::string& text) {
  auto result = test::assemble(text);
  EXPECT_TRUE(result.ok) << result.messages;
  EXPECT_EQ(result.messages, "");
}

// Every form of every op of the four families, each group in a function of
// its own so that each return places a literal pool close to its loads.
std::vector<uint8_t> every_form_program() {
  ProgramBuilder b;
  auto main_body = b.label(), callee = b.label(), skip = b.label();
  auto pushes = [&](int n) {
    for (int i = 0; i < n; ++i) b.op(OP_PUSH_BYTE, {static_cast<uint32_t>(4 * i)});
  };
  auto function = [&](uint32_t frame_size, const std::function<void()>& body) {
    b.op(OP_FUNC_ENTER, {frame_size});
    body();
    b.op(OP_CLEAR_STACK).op(OP_RETURN);
  };
  using Data = ProgramBuilder::Data;

  // Initialisation segment: frame top, the inline copies in every form, jump.
  b.op(OP_SET_FRAME_TOP, {0x12000u});
  for (uint32_t address : {0x1000u, 0x123u})
    for (size_t count : {0, 1, 4, 5, 0x101})
      b.op(OP_COPY_INLINE_DATA, {Data{address, std::vector<uint8_t>(count, 0x5a)}});
  b.op(OP_JUMP, {main_body});

  b.bind(callee);
  function(0x10, [] {});
  for (uint32_t frame_size : {0u, 0x104u, 0x102u, 0xffffffu}) function(frame_size, [] {});

  b.bind(main_body);
  function(0x20, [&] {
    for (uint32_t v : {0u, 0xffu}) b.op(OP_PUSH_BYTE, {v}).op(OP_CLEAR_STACK);
    for (uint32_t v : {0x7fu, 0xff80u, 0x8000u, 0x1234u}) b.op(OP_PUSH_HALF, {v}).op(OP_CLEAR_STACK);
    for (uint32_t v : {0xff000000u, 0xffffffffu, 0x12345678u}) b.op(OP_PUSH_WORD, {v}).op(OP_CLEAR_STACK);
    for (const char* s : {"", "abc", "abcd", "abcdefg"}) b.op(OP_PUSH_STRING, {std::string(s)}).op(OP_CLEAR_STACK);
  });
  function(0x20, [&] {
    for (Op op : {OP_LOAD_GLOBAL_BYTE, OP_LOAD_GLOBAL_HALF, OP_LOAD_GLOBAL_WORD, OP_LOAD_LOCAL_BYTE,
                  OP_LOAD_LOCAL_HALF, OP_LOAD_LOCAL_WORD, OP_LOCAL_ADDR})
      for (uint32_t a : {0u, 0xffu, 0x100u, 0xfffu, 0x1000u, 0x1001u, 0xffffffu}) b.op(op, {a}).op(OP_CLEAR_STACK);
    for (Op op : {OP_LOAD_GLOBAL_INDEXED_BYTE, OP_LOAD_GLOBAL_INDEXED_HALF, OP_LOAD_GLOBAL_INDEXED_WORD,
                  OP_LOAD_LOCAL_INDEXED_BYTE, OP_LOAD_LOCAL_INDEXED_HALF, OP_LOAD_LOCAL_INDEXED_WORD,
                  OP_GLOBAL_INDEXED_ADDR, OP_LOCAL_INDEXED_ADDR, OP_ADDR_ADD_OFFSET})
      for (uint32_t a : {0u, 0xffu, 0x100u, 0xfffu, 0x1000u, 0x1001u, 0xffffffu}) {
        pushes(1);
        b.op(op, {a}).op(OP_CLEAR_STACK);
      }
    for (Op op : {OP_LOAD_INDIRECT_BYTE, OP_LOAD_INDIRECT_HALF, OP_LOAD_INDIRECT_WORD}) {
      pushes(1);
      b.op(op).op(OP_CLEAR_STACK);
    }
  });
  function(0x20, [&] {
    for (uint32_t mode = 0; mode < 256; ++mode) {
      pushes(2);
      b.op(OP_STORE, {mode}).op(OP_CLEAR_STACK);
    }
  });
  function(0x20, [&] {
    for (uint32_t mode = 0; mode < 256; ++mode) {
      pushes(1);
      b.op(OP_INC_DEC, {mode}).op(OP_CLEAR_STACK);
    }
    pushes(7);  // post forms with the address in r2, pre forms in r1
    b.op(OP_INC_DEC, {0x60u}).op(OP_CLEAR_STACK);
    pushes(8);
    b.op(OP_INC_DEC, {0xa1u}).op(OP_CLEAR_STACK);
  });
  function(0x20, [&] {
    pushes(1);
    b.op(OP_TEST).op(OP_JUMP_IF_ZERO, {skip}).op(OP_JUMP, {skip}).bind(skip);
    for (int depth : {8, 7, 5, 1}) {
      pushes(8 - depth);
      b.op(OP_CALL, {callee}).op(OP_CLEAR_STACK);  // result discarded
      pushes(8 - depth);
      b.op(OP_CALL, {callee}).op(OP_TEST);  // result pushed
    }
    pushes(8);
    b.op(OP_CALL, {callee}).op(OP_CLEAR_STACK);
    pushes(2);
    b.op(OP_STORE_ARG, {0u}).op(OP_STORE_ARG, {0xffu});
    b.op(OP_CALL_SERVICE_13);
    for (int slot = 0; slot < 128; ++slot) b.service(slot).op(OP_CLEAR_STACK);
    b.service(1).service(2);
  });
  for (int entries : {0, 1, 2}) {  // the return moves a single entry into r0
    b.op(OP_FUNC_ENTER, {0x10u});
    pushes(entries);
    b.op(OP_RETURN);
  }
  return b.end().build();
}

}  // namespace

TEST(Programs, GoldenTranslationBeforeThePostPass) {
  Golden golden = translate_golden("calls_and_loop");
  EXPECT_EQ(golden.actual, golden.expected);
}

TEST(Programs, GoldenTranslationAssembles) {
  KIVRO_REQUIRE_TOOL("arm-none-eabi-as");
  expect_assembles(translate_golden("calls_and_loop").actual);
}

TEST(Programs, EveryFormAssemblesWithoutWarnings) {
  auto translation = test::translate_in_memory(every_form_program());
  ASSERT_TRUE(translation.ok);
  KIVRO_REQUIRE_TOOL("arm-none-eabi-as");
  expect_assembles(translation.text);
}

}  // namespace kivro
