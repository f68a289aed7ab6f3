#include "driver/run.h"

#include <cstdio>
#include <new>

#include "codegen/dispatch.h"
#include "codegen/translator.h"
#include "driver/loader.h"
#include "postpass/postpass.h"

namespace kivro {
namespace {

// Writes `text` to the pending output and puts it in place; the message of
// the failure, or nullptr. A failed output leaves no file.
const msg::Message* write_and_commit(PendingOutput& output, const std::string& text) {
  return output.write(text.data(), text.size()) ? commit_output(output) : &msg::kCannotWrite;
}

}  // namespace

Failure optimise_or_keep(std::string& text, const NamedLabels* named) {
  if (text.size() > kMaxPostpassText) return notice(msg::kOutOfMemory);
  try {
    optimise(text, named);
  } catch (const std::bad_alloc&) {
    // The post-pass makes its tables before its first edit, so the text is
    // still the translation.
    return notice(msg::kOutOfMemory);
  }
  return {};
}

Failure optimise_and_write(std::string& text, const std::string& name) {
  if (Failure notice = optimise_or_keep(text)) return notice;
  // The file is replaced only when every byte reached the temporary file.
  PendingOutput output;
  if (!output.create(name, platform::WriteMode::text)) return notice(msg::kCannotOpenOutput, name);
  const msg::Message* problem = write_and_commit(output, text);
  if (!problem) return {};
  // An output that can't be put in place is treated like one that can't be created.
  return problem == &msg::kCannotWrite ? failure(*problem, name) : notice(*problem, name);
}

Failure run_natcomp(int argc, char** argv) {
  ProgramImage image;
  PendingOutput output;
  if (Failure load = load_program(argc, argv, image, output)) return load;

  Translator translator(image.bytes.get(), image.size(), true);
  if (Failure translation = translate_program(translator)) {
    output.discard();
    return translation;
  }
  image.bytes.reset();

  // The text reaches the file once: optimised, or as translated when the
  // post-pass can't run (the notice is printed, the run still completes).
  Failure post_pass = optimise_or_keep(translator.text, &translator.named_labels);
  if (const msg::Message* problem = write_and_commit(output, translator.text)) return failure(*problem, output.target());
  return post_pass;
}

}  // namespace kivro
