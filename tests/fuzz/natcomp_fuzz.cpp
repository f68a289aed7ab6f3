// natcomp on arbitrary bytes: the header check, both walks, every generator
// and the post-pass must end normally, whatever the file holds; and the
// run's path (the translation a piece at a time, cut behind every
// unconditional branch) and its fallback (the whole text as one piece,
// pruned by the op labels the translator noted as named) must give what the
// literal post-pass gives on the whole translation, with natcomp -g's line
// directives in the text as without them.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "codegen/dispatch.h"
#include "codegen/translator.h"
#include "driver/loader.h"
#include "opcodes/program_header.h"
#include "driver/run.h"
#include "kvdis/disassembler.h"
#include "literal_postpass.h"
#include "postpass/postpass.h"

// Error messages go to stdout; keep them out of the fuzzer's way.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (!freopen("/dev/null", "w", stdout)) return 1;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kivro;
  if (judge_header(data, size) != HeaderVerdict::ok) return 0;
  std::vector<uint8_t> image(data, data + size);
  image.resize(size + kImageMargin, 0);
  Translator translator(image.data(), image.size());
  if (translate_program(translator)) return 0;
  const std::string expected = test::literal_optimise(translator.text);
  optimise(translator.text, &translator.named_labels);
  if (translator.text != expected) __builtin_trap();
  // A piece at a time: when each piece stands alone, the pieces make up the
  // same text.
  std::string pieces;
  Pieces outcome = translate_in_pieces(image.data(), image.size(), 1, [&](std::string_view piece) {
    pieces += piece;
    return true;
  });
  if (outcome.failure || (outcome.complete && pieces != expected)) __builtin_trap();

  // With natcomp -g's line directives before each op's code, both give the
  // same text once the directives are left out.
  const std::vector<uint32_t> op_lines = disassemble_with_lines({data, size}).op_lines;
  Translator with_lines(image.data(), image.size());
  with_lines.op_lines = op_lines;
  if (translate_program(with_lines)) __builtin_trap();
  optimise(with_lines.text, &with_lines.named_labels);
  if (test::without_debug_directives(with_lines.text) != expected) __builtin_trap();
  pieces.clear();
  outcome = translate_in_pieces(
      image.data(), image.size(), 1,
      [&](std::string_view piece) {
        pieces += piece;
        return true;
      },
      op_lines);
  if (outcome.failure || (outcome.complete && test::without_debug_directives(pieces) != expected)) __builtin_trap();
  return 0;
}
