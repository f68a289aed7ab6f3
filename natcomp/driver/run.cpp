#include "driver/run.h"

#include <cstdio>
#include <new>

#include "codegen/dispatch.h"
#include "codegen/translator.h"
#include "driver/loader.h"
#include "postpass/postpass.h"

namespace kivro {

Failure optimise_and_write(std::string& text, const std::string& name) {
  if (text.size() > kMaxPostpassText) return notice(msg::kOutOfMemory);
  try {
    optimise(text);
  } catch (const std::bad_alloc&) {
    return notice(msg::kOutOfMemory);
  }
  PendingOutput output;
  if (!output.create(name)) return notice(msg::kCannotOpenOutput, name);
  bool written = fwrite(text.data(), 1, text.size(), output.stream) == text.size();
  if (!written) output.discard();
  if (!written || !output.commit()) return failure(msg::kCannotWrite, name);
  return {};
}

Failure run_natcomp(int argc, char** argv) {
  ProgramImage image;
  PendingOutput output;
  if (Failure load = load_program(argc, argv, image, output)) return load;

  Translator translator(image.bytes.get(), image.size(), output.stream);
  Failure translation = translate_program(translator);
  bool written = translator.flush_output();
  if (translation) {
    output.discard();
    return translation;
  }
  image.bytes.reset();
  if (!written) output.discard();
  if (!written || !output.commit()) return failure(msg::kCannotWrite, output.name);

  // The post-pass works on the text still in memory, which is what the file
  // now holds, instead of reading the file back.
  return optimise_and_write(translator.text, output.name);
}

}  // namespace kivro
