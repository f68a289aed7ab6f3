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

// The post-pass on a translation written without its op labels; when it
// can't run, `text` stays the translation (still without them) and the
// result is a notice.
Failure optimise_translation_or_keep(Translator& translator) {
  // The same limit as for the translation with every op label in it (an op
  // label line takes at most 11 bytes; counted exactly only near the limit).
  uint64_t size = translator.text.size();
  if (size + 11 * uint64_t{translator.op_label_sites.size()} > kMaxPostpassText) {
    translator.op_label_sites.for_each([&](uint64_t, uint32_t offset) { size += op_label_line_size(offset); });
    if (size > kMaxPostpassText) return notice(msg::kOutOfMemory);
  }
  try {
    optimise_translation(translator.text, translator.op_label_sites, translator.named_labels);
  } catch (const std::bad_alloc&) {
    return notice(msg::kOutOfMemory);
  }
  return {};
}

}  // namespace

const msg::Message* write_with_op_labels(PendingOutput& output, const std::string& text, const OpLabelSites& sites) {
  bool written = true;
  size_t from = 0;
  char buffer[24];
  sites.for_each([&](uint64_t position, uint32_t offset) {
    std::string_view label = op_label_line(buffer, offset);
    written = written && output.write(text.data() + from, position - from) && output.write(label.data(), label.size());
    from = static_cast<size_t>(position);
  });
  written = written && output.write(text.data() + from, text.size() - from);
  return written ? commit_output(output) : &msg::kCannotWrite;
}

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
  if (!translator.notes_op_labels) {
    Failure post_pass = optimise_or_keep(translator.text, &translator.named_labels);
    if (const msg::Message* problem = write_and_commit(output, translator.text))
      return failure(*problem, output.target());
    return post_pass;
  }
  Failure post_pass = optimise_translation_or_keep(translator);
  const msg::Message* problem = post_pass ? write_with_op_labels(output, translator.text, translator.op_label_sites)
                                          : write_and_commit(output, translator.text);
  if (problem) return failure(*problem, output.target());
  return post_pass;
}

}  // namespace kivro
