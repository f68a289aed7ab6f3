#include "driver/run.h"

#include <cstdio>
#include <new>

#include "codegen/dispatch.h"
#include "codegen/translator.h"
#include "driver/debug_lines.h"
#include "driver/loader.h"
#include "kvdis/disassembler.h"
#include "postpass/postpass.h"
#include "text/assembly_lines.h"

namespace kivro {
namespace {

// Bytes of text after which the translator hands a piece on (behind the next
// unconditional branch): a piece stays in the processor's caches while the
// passes run over it, and the whole text is never held.
constexpr size_t kPieceSize = 256 * 1024;

// Writes `text` to the pending output and puts it in place; the message of
// the failure, or nullptr. A failed output leaves no file.
const msg::Message* write_and_commit(PendingOutput& output, const std::string& text) {
  return output.write(text.data(), text.size()) ? commit_output(output) : &msg::kCannotWrite;
}

// The post-pass on the whole translation in `text`, in place, its op labels
// pruned by those the translator noted as named; when memory for it runs
// out, `text` stays the translation and the result is a notice.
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

// Optimises each piece of text that the translator hands on and writes it.
//
// A piece ends behind an unconditional branch, with the literal pool line
// that follows it. The rules around a test read the lines above it, and a
// test may stand near the start of the next piece: that piece therefore
// begins with the pool line again (no rule changes such a line), so that
// the rules read in the piece what they would read in the whole text. It is
// left out when the piece is written.
class PieceWriter final : public TextPieces {
 public:
  explicit PieceWriter(const WritePiece& write) : write_(write) {}

  bool take(Translator& t) override { return optimise_and_write_piece(t, true); }
  // The last piece, once the translation is complete.
  bool finish(Translator& t) { return optimise_and_write_piece(t, false); }
  bool all_written() const { return written_; }

 private:
  static constexpr std::string_view kLastLine = "\n" KIVRO_POOL_LINE;

  bool optimise_and_write_piece(Translator& t, bool more_after) {
    t.finish_text();
    std::string& text = t.text;
    // The whole translation with every op label in it stays within what
    // the post-pass takes on (an op label line takes at most 11 bytes).
    total_ += text.size() + 11 * uint64_t{t.omitted_labels};
    t.omitted_labels = 0;
    if (total_ > kMaxPostpassText) return false;
    // Leaving the op labels out was pruning them.
    t.check_omitted_label(true);
    if (t.omission_unlike_pruning) return false;
    // The text of the piece itself, behind the line from the piece before:
    // it begins with a line end, as every template does.
    size_t own = first_ ? 0 : kLastLine.size();
    auto own_text_begins_a_line = [&] { return first_ || (text.size() > own && text::is_line_end(text[own])); };
    if (!own_text_begins_a_line()) return false;
    try {
      if (!optimise_pruned_translation(text, {.more_before = !first_, .more_after = more_after})) return false;
    } catch (const std::bad_alloc&) {
      return false;
    }
    // The line from the piece before, and the pool line that the next piece
    // begins with, are as they were.
    if (!first_ && !(text.starts_with(kLastLine) && own_text_begins_a_line())) return false;
    if (more_after && !text.ends_with(kLastLine)) return false;
    written_ = written_ && write_(std::string_view(text).substr(own));
    // The next piece is written over this one's bytes: the text keeps its
    // size, so that it need not be zeroed again as it grows.
    text.replace(0, kLastLine.size(), kLastLine);
    t.text_end = kLastLine.size();
    first_ = false;
    return true;
  }

  const WritePiece& write_;
  uint64_t total_ = 0;
  bool first_ = true;
  bool written_ = true;
};

}  // namespace

Pieces translate_in_pieces(const uint8_t* image, size_t image_size, size_t piece_size, const WritePiece& write) {
  Translator translator(image, image_size, piece_size);
  const LabelsAhead ahead = op_labels_ahead(translator);
  translator.ahead = &ahead;
  PieceWriter writer(write);
  translator.pieces = &writer;
  if (Failure translation = translate_program(translator)) return {true, translation};
  // The pieces were pruned by the op labels the walks were to name; they
  // must be the ones they named.
  if (translator.stopped || !translator.named_expected_targets() || !writer.finish(translator)) return {};
  return {true, {}, writer.all_written()};
}

Failure run_natcomp(int argc, char** argv) {
  ProgramImage image;
  PendingOutput output;
  if (Failure load = load_program(argc, argv, image, output)) return load;
  if (debug_lines_requested(argc, argv)) return translate_with_debug_lines(image, output);
  return translate_to_output(image, output, kPieceSize);
}

Failure translate_with_debug_lines(ProgramImage& image, PendingOutput& output) {
  // The whole text at once, with every op label: each label line takes the
  // line directive of its op, and the post-pass, which passes over the
  // directives, prunes the labels by those the translator noted as named.
  std::string disassembly = disassemble({image.bytes.get(), image.file_size});
  Translator translator(image.bytes.get(), image.size());
  if (Failure translation = translate_program(translator)) {
    output.discard();
    return translation;
  }
  std::string text = with_line_directives(translator.text, op_lines(disassembly, image.file_size));
  std::string().swap(translator.text);
  image.bytes.reset();
  Failure post_pass = optimise_or_keep(text, &translator.named_labels);

  // The disassembly is in place before the output that names it.
  const std::string listing_name = disassembly_name(output.target());
  PendingOutput listing;
  const msg::Message* problem = nullptr;
  if (!listing.create(listing_name, platform::WriteMode::text)) problem = &msg::kCannotOpenOutput;
  if (!problem) problem = write_and_commit(listing, disassembly);
  if (problem) {
    output.discard();
    return failure(*problem, listing_name);
  }
  const std::string head = file_directive(listing_name);
  if (!output.write(head.data(), head.size())) problem = &msg::kCannotWrite;
  if (!problem) problem = write_and_commit(output, text);
  if (problem) return failure(*problem, output.target());
  return post_pass;
}

Failure translate_to_output(ProgramImage& image, PendingOutput& output, size_t piece_size) {
  // Mostly the text goes out a piece at a time, each optimised once written.
  Pieces pieces = translate_in_pieces(image.bytes.get(), image.size(), piece_size,
                                      [&](std::string_view text) { return output.write(text.data(), text.size()); });
  if (pieces.complete) {
    if (pieces.failure) {
      output.discard();
      return pieces.failure;
    }
    const msg::Message* problem = pieces.written ? commit_output(output) : &msg::kCannotWrite;
    return problem ? failure(*problem, output.target()) : Failure{};
  }
  // When a piece can't be optimised on its own, the output starts again (in
  // text mode, as the load step creates it) and the whole text is one
  // piece: translated with every op label, the named ones noted, and
  // optimised at once.
  const std::string target = output.target();
  output.discard();
  if (!output.create(target, platform::WriteMode::text)) return failure(msg::kCannotOpenOutput, target);

  Translator translator(image.bytes.get(), image.size());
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
