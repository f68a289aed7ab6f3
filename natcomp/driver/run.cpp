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
    // The file is replaced only when every byte reached the temporary file.
    PendingOutput output;
    if (!output.create(name, platform::WriteMode::text)) return notice(msg::kCannotOpenOutput, name);
    bool written = output.write(text.data(), text.size());
    const msg::Message* problem = written ? commit_output(output) : &msg::kCannotWrite;
    if (!problem) return {};
    // An output that can't be put in place is treated like one that can't be created.
    return problem == &msg::kCannotWrite ? failure(*problem, name) : notice(*problem, name);
  } catch (const std::bad_alloc&) {
    // A temporary file went with `output`; the file holds the translation.
    return notice(msg::kOutOfMemory);
  }
}

Failure run_natcomp(int argc, char** argv) {
  ProgramImage image;
  PendingOutput output;
  if (Failure load = load_program(argc, argv, image, output)) return load;

  Translator translator(image.bytes.get(), image.size(), output.stream());
  Failure translation = translate_program(translator);
  bool written = translator.flush_output();
  if (translation) {
    output.discard();
    return translation;
  }
  image.bytes.reset();
  if (const msg::Message* problem = written ? commit_output(output) : &msg::kCannotWrite)
    return failure(*problem, output.target());

  // The post-pass works on the text still in memory, which is what the file
  // now holds (with the platform's line ends), instead of reading the file back.
  return optimise_and_write(translator.text, output.target());
}

}  // namespace kivro
