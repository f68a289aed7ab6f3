// The post-pass on arbitrary text: any line-end mix, labels and tokens of any
// length, lines that match only a prefix of a pattern, zero bytes. It must end
// normally, and on inputs small enough for the slow literal post-pass it must
// give the same bytes as that one (when it holds no line directive).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "literal_postpass.h"
#include "postpass/postpass.h"

namespace {

// The literal post-pass is quadratic; above this it would slow the fuzzer down.
constexpr size_t kLiteralLimit = 16384;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string optimised = kivro::optimise_text(text);
  // The post-pass passes over line directives, which the literal one does
  // not know; texts with them are compared in the line-shape target.
  if (size <= kLiteralLimit && text.find("\t.loc\t") == std::string_view::npos &&
      optimised != kivro::test::literal_optimise(text))
    std::abort();
  return 0;
}
