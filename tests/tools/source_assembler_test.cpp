/*
 * Checks the assembler behind kvasm, first as a library and at the end as a program. Source text
 * goes through assemble_source, which gives a whole file with its 16-byte header, or through
 * assemble, which adds an offset for each source line; format_listing prints those offsets beside
 * the source. Accepted text is compared byte for byte, and refused text must raise SourceError
 * with a message that holds given words. The last test runs the kvasm executable in a temporary
 * directory and checks exit status, output and the files it leaves.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "bytecode/program_builder.h"
#include "bytecode/source_assembler.h"
#include "support/test_support.h"

namespace kivro {

TEST(SourceAssembler, GivesTheBytesOfTheSameProgramBuiltInCode) {
  // In a raw string the backslashes reach the assembler untouched, so the assembler, not C++,
  // decodes \n, \x01, \" and \\. The text also mixes in the OP_JUMP spelling, a label on a line of
  // its own and one before an op.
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
  // Both labels exist before either is bound, because the first jump names start ahead of its
  // place. The chain must follow the text above op by op; push_half -2 appears here as its raw 16
  // bits, 0x10000 - 2 = 0xfffe.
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
      {"service 128\n", 1, "service: slot 128 is out of range (0 to 127)"},
      {"copy_inline_data 0 \"ab\n", 1, "unterminated string"},
      {"push_word 1.8.1\n", 1, "expected a number"},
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

// Bytes behind the header for a one-line source.
std::vector<uint8_t> body_of(const std::string& source) {
  std::vector<uint8_t> bytes = assemble_source(source);
  return std::vector<uint8_t>(bytes.begin() + 16, bytes.end());
}

TEST(SourceAssembler, OperandsUpToTheEdgesOfTheirRangeAndFloatLiterals) {
  // Operands are stored low byte first: push_half -32768 is 0x8000 and gives 00 80, and 1e5 is the
  // single 0x47c35000 and gives 00 50 c3 47. A service op is 0x80 plus its slot, so slot 127 is
  // 0xff. func_enter has four operand bytes but accepts 24 bits, which leaves the last at zero.
  struct Case {
    const char* source;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"push_byte 255", {0x01, 0xff}},
      {"push_byte 0", {0x01, 0x00}},
      {"push_half -32768", {0x02, 0x00, 0x80}},
      {"push_half 32767", {0x02, 0xff, 0x7f}},
      {"cmp_lt_imm -1", {0x4f, 0xff, 0xff}},
      {"shl_imm 65535", {0x4a, 0xff, 0xff}},
      {"push_word -2147483648", {0x03, 0x00, 0x00, 0x00, 0x80}},
      {"push_word 0xffffffff", {0x03, 0xff, 0xff, 0xff, 0xff}},
      {"load_global_word 0xffffff", {0x06, 0xff, 0xff, 0xff}},
      {"func_enter 0xffffff", {0x3e, 0xff, 0xff, 0xff, 0x00}},
      {"jump 0xffffff", {0x3b, 0xff, 0xff, 0xff}},
      {"service 127", {0xff}},
      {"bytes 0 255", {0x00, 0xff}},
      {"push_word 1.8", {0x03, 0x66, 0x66, 0xe6, 0x3f}},  // the IEEE single 0x3fe66666
      {"push_word -1.8", {0x03, 0x66, 0x66, 0xe6, 0xbf}},
      {"push_word 1.5e-3", {0x03, 0xa6, 0x9b, 0xc4, 0x3a}},
      {"push_word 1e5", {0x03, 0x00, 0x50, 0xc3, 0x47}},
      {"push_word -2.5E-3", {0x03, 0x0a, 0xd7, 0x23, 0xbb}},
      {"push_word 0.0", {0x03, 0x00, 0x00, 0x00, 0x00}},
      {"push_word 1", {0x03, 0x01, 0x00, 0x00, 0x00}},  // no point: an integer
  };
  for (const Case& c : cases) EXPECT_EQ(body_of(c.source), c.bytes) << c.source;
  std::string longest(0xffff, 'x');
  // The six bytes are the op, a three-byte address and a two-byte length, and 0xffff is the
  // largest length that fits there.
  EXPECT_EQ(body_of("copy_inline_data 0 \"" + longest + "\"").size(), 6u + 0xffff);
}

TEST(SourceAssembler, OperandsOutsideTheirRangeAreErrorsThatNameLineAndRange) {
  // A half operand is either signed or unsigned: cmp_eq_imm refuses 0xffff, which has to be
  // written -1, while push_word takes both forms. source is a std::string because one case builds
  // its 65536 characters at run time.
  struct Case {
    std::string source;
    const char* words;
  } cases[] = {
      {"push_byte 300", "push_byte: byte operand 300 is out of range (0 to 255)"},
      {"push_byte -1", "(0 to 255)"},
      {"store_arg 256", "(0 to 255)"},
      {"push_half 32768", "push_half: signed half operand 32768 is out of range (-32768 to 32767)"},
      {"cmp_eq_imm 0xffff", "(-32768 to 32767)"},
      {"shr_imm -1", "(0 to 65535)"},
      {"push_word 0x100000000", "(-2147483648 to 0xffffffff)"},
      {"push_word -2147483649", "(-2147483648 to 0xffffffff)"},
      {"push_word 99999999999999999999", "(-2147483648 to 0xffffffff)"},
      {"load_local_word 0x1000000", "(0 to 0xffffff)"},
      {"jump -1", "(0 to 0xffffff)"},
      {"func_enter 0x1000000", "(0 to 0xffffff)"},
      {"copy_inline_data 0x1000000 \"x\"", "(0 to 0xffffff)"},
      {"copy_inline_data 0 \"" + std::string(0x10000, 'x') + "\"", "65536 bytes is too long (at most 65535)"},
      {"push_word 1e39", "out of the single-precision range"},
      {"push_word -1e-50", "out of the single-precision range"},
      {"push_byte 1.5", "expected a number, got 1.5"},  // floats only where a word is
      {"push_string \"a\\0b\"", "cannot hold one"},
      {"bytes 1 256", "bytes: byte 256 is out of range (0 to 255)"},
      {"copy_inline_data 0 [1 256]", "byte 256 is out of range (0 to 255)"},
  };
  for (const Case& c : cases) {
    try {
      assemble_source("; first line\n" + c.source + "\n");
      ADD_FAILURE() << c.source;
    } catch (const SourceError& e) {
      EXPECT_EQ(e.line, 2) << c.source;
      EXPECT_NE(std::string(e.what()).find(c.words), std::string::npos) << e.what();
    }
  }
}

// "header OFFSET BYTE...": the header bits natcomp does not examine.
TEST(SourceAssembler, HeaderLinesSetTheBytesNatcompDoesNotExamine) {
  std::vector<uint8_t> bytes = assemble_source("header 4 1 2 3 4\nheader 8 0xff\nheader 11 0xb 0xc 0xd 0xe 0xf\nend\n");
  // Bytes 0 to 3, 9 and 10 keep the assembler's own values; the zero behind the header is the end
  // op.
  EXPECT_EQ(bytes, (std::vector<uint8_t>{'K', 'V', 'R', 0x12, 1, 2, 3, 4, 0xff, 15, 10, 0xb, 0xc, 0xd, 0xe, 0xf, 0}));
  Assembly assembly = assemble("push_byte 1\nheader 7 9 ; late is fine\n");
  // A header line is listed with the offset of its first header byte, 7, and takes no room among
  // the ops, so it may follow them. The -1 belongs to the empty line after the last newline.
  EXPECT_EQ(assembly.line_offsets, (std::vector<long>{0x10, 0x7, -1}));
  EXPECT_EQ(assembly.bytes[7], 9);

  // In "header 8 0x71 0x0f" the first byte is accepted, since 0x71 & 0x70 is 0x70, and the run
  // then reaches byte 9, which is refused. "header 8 0x0f" clears all three required bits.
  struct Case {
    const char* source;
    const char* words;
  } cases[] = {
      {"header 3 0x13", "header: byte 3 is examined by natcomp and cannot be set"},
      {"header 8 0x71 0x0f", "header: byte 9 is examined by natcomp"},
      {"header 8 0x0f", "header: byte 8 must keep bits 4, 5 and 6 set (0x70)"},
      {"header 15 1 2", "past the header's last byte, 15"},
      {"header 16 1", "header: offset 16 is out of range (0 to 15)"},
      {"header 4 1\nheader 5 1\nheader 4 2", "header: byte 4 given twice"},
      {"header 4", "header takes an offset and at least one byte"},
      {"header 4 256", "header: byte 256 is out of range (0 to 255)"},
  };
  for (const Case& c : cases) {
    try {
      assemble_source(c.source);
      ADD_FAILURE() << c.source;
    } catch (const SourceError& e) {
      EXPECT_NE(std::string(e.what()).find(c.words), std::string::npos) << e.what();
    }
  }
}

TEST(SourceAssembler, ListingPutsEachOpsFileOffsetBesideItsLine) {
  const char* source =
      "; comment\n"
      "    set_frame_top 0x1000\n"
      "start:\n"
      "    push_string \"ab\"   ; 4 bytes\n"
      "\n"
      "next: bytes 0x72\r\n"
      "    jump start\n";
  Assembly assembly = assemble(source);
  // set_frame_top fills 0x10 to 0x13, so start and the op after it share 0x14. push_string "ab" is
  // the op, a, b and a zero byte, which puts the raw byte at 0x18 and the jump at 0x19.
  EXPECT_EQ(assembly.line_offsets, (std::vector<long>{-1, 0x10, 0x14, 0x14, -1, 0x18, 0x19, -1}));
  EXPECT_EQ(format_listing(source, assembly),
            "                1  ; comment\n"
            "0x10            2      set_frame_top 0x1000\n"
            "0x14            3  start:\n"
            "0x14            4      push_string \"ab\"   ; 4 bytes\n"
            "                5  \n"
            "0x18            6  next: bytes 0x72\n"
            "0x19            7      jump start\n");
}

TEST(Kvasm, WritesTheProgramAndWithListingPrintsTheOffsets) {
  test::TempDir dir;
  test::write_file(dir / "p.kvs", std::string("push_byte 7\nstore_arg 8\nservice 5\nend\n"));
  test::RunResult plain = test::run_program(KVASM_PATH, {"p.kvs", "p.kbc"}, dir.path());
  EXPECT_EQ(plain.status, 0);
  EXPECT_EQ(plain.output, "");
  std::vector<uint8_t> header = valid_header();
  // The length 6 is needed because the program ends in a zero byte, where a plain C string would
  // stop. Its bytes are push_byte 7, store_arg 8, service 5 as 0x80 + 5 = 0x85, and end.
  EXPECT_EQ(test::read_file(dir / "p.kbc"),
            std::string(header.begin(), header.end()) + std::string("\x01\x07\x71\x08\x85\x00", 6));
  test::RunResult listed = test::run_program(KVASM_PATH, {"--listing", "p.kvs", "q.kbc"}, dir.path());
  EXPECT_EQ(listed.status, 0);
  EXPECT_EQ(listed.output.substr(0, 24), "0x10            1  push_");
  EXPECT_EQ(test::read_file(dir / "q.kbc"), test::read_file(dir / "p.kbc"));

  // An error leaves no output file and no temporary file behind.
  test::write_file(dir / "bad.kvs", std::string("push_byte 300\n"));
  test::RunResult bad = test::run_program(KVASM_PATH, {"-l", "bad.kvs", "bad.kbc"}, dir.path());
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.output, "");  // no listing for a program with an error; the message goes to stderr
  EXPECT_FALSE(std::filesystem::exists(dir / "bad.kbc"));
  EXPECT_FALSE(std::filesystem::exists(dir / "bad.kbc.tmp"));
  // A missing output name gives status 2, apart from status 1 for a faulty source.
  EXPECT_EQ(test::run_program(KVASM_PATH, {"-l", "p.kvs"}, dir.path()).status, 2);
}

}  // namespace kivro
