// natcomp on arbitrary bytes: the header check, both walks, every generator
// and the post-pass must end normally, whatever the file holds, and the
// post-pass with the translator's noted op labels, and on a translation
// that only noted where its op labels stand, and on its pieces, must agree
// with the post-pass on the text alone; and the ahead scan in parts must
// find what one scan finds.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "codegen/dispatch.h"
#include "codegen/translator.h"
#include "driver/loader.h"
#include "driver/run.h"
#include "postpass/postpass.h"

// Error messages go to stdout; keep them out of the fuzzer's way.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (!freopen("/dev/null", "w", stdout)) return 1;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kivro;
  if (check_header(data, size) != HeaderCheck::ok) return 0;
  std::vector<uint8_t> image(data, data + size);
  image.resize(size + kImageMargin, 0);
  Translator translator(image.data(), image.size());
  if (translate_program(translator)) return 0;
  // The post-pass as natcomp runs it, with the op labels the translator noted
  // as named, must give what it gives on the text alone.
  std::string with_noted_labels = translator.text;
  optimise(with_noted_labels, &translator.named_labels);
  optimise(translator.text);
  if (with_noted_labels != translator.text) __builtin_trap();
  // And natcomp's own way: op labels noted instead of written, the named ones
  // written in by the post-pass.
  Translator noting(image.data(), image.size(), true);
  if (translate_program(noting) || !noting.notes_op_labels) __builtin_trap();
  optimise_translation(noting.text, noting.op_label_sites, noting.named_labels);
  if (noting.text != translator.text) __builtin_trap();
  // And a piece at a time, cut behind every unconditional branch: when each
  // piece stands alone, the pieces make up the same text.
  std::string pieces;
  Pieces outcome = translate_in_pieces(image.data(), image.size(), 1, [&](std::string_view piece) {
    pieces += piece;
    return true;
  });
  if (outcome.failure || (outcome.complete && pieces != translator.text)) __builtin_trap();
  // The ahead scan in tiny parts, joined where they meet, finds what one
  // scan finds, with a pool bound no lower.
  const LabelsAhead one = op_labels_ahead(translator, {.most = 1});
  const LabelsAhead parts = op_labels_ahead(translator, {.most = 4, .least_size = 1 + size % 64});
  if (!std::ranges::equal(one.targets(), parts.targets()) || parts.quiet_pool_extent > one.quiet_pool_extent)
    __builtin_trap();
  return 0;
}
