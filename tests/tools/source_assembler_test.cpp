#include <gtest/gtest.h>

#include "bytecode/program_builder.h"
#include "bytecode/source_assembler.h"

namespace kivro {

TEST(SourceAssembler, GivesTheBytesOfTheSameProgramBuiltInCode) {
  const char* source = R"(
      ; initialisation
      set_frame_top 0x1000
      copy_inline_data 0x100 "ab\n\x01"
      OP_JUMP start
  func: func_enter 16
      load_local_word 0
      return
  start:
      push_half -2          ; two's complement in two bytes
      push_word 0x12345678
      push_string "hi\"\\"
      store_arg 0
      call func
      clear_stack
      copy_inline_data 0x20 [1 2 0xff]
      service 5
      jump_if_zero start
      bytes 0x72
      end
  )";
  ProgramBuilder b;
  auto func = b.label(), start = b.label();
  b.op(OP_SET_FRAME_TOP, {0x1000u})
      .op(OP_COPY_INLINE_DATA, {ProgramBuilder::Data{0x100, {'a', 'b', '\n', 1}}})
      .op(OP_JUMP, {start})
      .bind(func)
      .op(OP_FUNC_ENTER, {16u})
      .op(OP_LOAD_LOCAL_WORD, {0u})
      .op(OP_RETURN)
      .bind(start)
      .op(OP_PUSH_HALF, {0xfffeu})
      .op(OP_PUSH_WORD, {0x12345678u})
      .op(OP_PUSH_STRING, {std::string("hi\"\\")})
      .op(OP_STORE_ARG, {0u})
      .op(OP_CALL, {func})
      .op(OP_CLEAR_STACK)
      .op(OP_COPY_INLINE_DATA, {ProgramBuilder::Data{0x20, {1, 2, 0xff}}})
      .service(5)
      .op(OP_JUMP_IF_ZERO, {start})
      .raw({0x72})
      .end();
  EXPECT_EQ(assemble_source(source), b.build());
}

TEST(SourceAssembler, ErrorsNameTheLine) {
  struct Case {
    const char* source;
    int line;
    const char* words;
  } cases[] = {
      {"push_byte 1\nfrobnicate 2\n", 2, "unknown op"},
      {"\n\npush_byte\n", 3, "takes 1 operand"},
      {"jump nowhere\n", 1, "undefined label nowhere"},
      {"a: end\na: end\n", 2, "defined twice"},
      {"push_string \"open\n", 1, "unterminated string"},
      {"push_byte zz\n", 1, "expected a number"},
      {"service 128\n", 1, "above 127"},
  };
  for (const Case& c : cases) {
    try {
      assemble_source(c.source);
      ADD_FAILURE() << c.source;
    } catch (const SourceError& e) {
      EXPECT_EQ(e.line, c.line) << c.source;
      EXPECT_NE(std::string(e.what()).find(c.words), std::string::npos) << e.what();
    }
  }
}

}  // namespace kivro
