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

// Puts the finished outputs in place: the listing first, as the output
// names it. The failure names the file that failed; an output that can't
// follow its listing is discarded.
Failure commit_outputs(PendingOutput& output, DebugLines* debug) {
  if (debug) {
    if (const msg::Message* problem = commit_output(debug->listing)) {
      output.discard();
      return failure(*problem, debug->listing.target());
    }
  }
  if (const msg::Message* problem = commit_output(output)) return failure(*problem, output.target());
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

Pieces translate_in_pieces(const uint8_t* image, size_t image_size, size_t piece_size, const WritePiece& write,
                           std::span<const uint32_t> op_lines) {
  Translator translator(image, image_size, piece_size);
  const LabelsAhead ahead = op_labels_ahead(translator);
  translator.ahead = &ahead;
  translator.op_lines = op_lines;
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
  if (!debug_lines_requested(argc, argv)) return translate_to_output(image, output, kPieceSize);

  // -g: the disassembly is written first; only its line table is kept
  // while the program is translated.
  DebugLines debug;
  const std::string listing_name = disassembly_name(output.target());
  {
    Disassembly disassembly = disassemble_with_lines({image.bytes.get(), image.file_size});
    if (!debug.listing.create(listing_name, platform::WriteMode::text)) {
      output.discard();
      return failure(msg::kCannotOpenOutput, listing_name);
    }
    if (!debug.listing.write(disassembly.text.data(), disassembly.text.size())) {
      output.discard();
      return failure(msg::kCannotWrite, listing_name);
    }
    debug.op_lines = std::move(disassembly.op_lines);
  }
  debug.file_directive = file_directive(listing_name);
  return translate_to_output(image, output, kPieceSize, &debug);
}

Failure translate_to_output(ProgramImage& image, PendingOutput& output, size_t piece_size, DebugLines* debug) {
  const std::string_view head = debug ? std::string_view(debug->file_directive) : std::string_view();
  std::span<const uint32_t> op_lines;
  if (debug) op_lines = debug->op_lines;
  auto write = [&](std::string_view text) { return output.write(text.data(), text.size()); };

  // Mostly the text goes out a piece at a time, each optimised once written.
  const bool head_written = write(head);
  Pieces pieces = translate_in_pieces(image.bytes.get(), image.size(), piece_size, write, op_lines);
  if (pieces.complete) {
    if (pieces.failure) {
      output.discard();
      return pieces.failure;
    }
    if (!head_written || !pieces.written) return failure(msg::kCannotWrite, output.target());
    return commit_outputs(output, debug);
  }
  // When a piece can't be optimised on its own, the output starts again (in
  // text mode, as the load step creates it) and the whole text is one
  // piece: translated with every op label, the named ones noted, and
  // optimised at once.
  const std::string target = output.target();
  output.discard();
  if (!output.create(target, platform::WriteMode::text)) return failure(msg::kCannotOpenOutput, target);

  Translator translator(image.bytes.get(), image.size());
  translator.op_lines = op_lines;
  if (Failure translation = translate_program(translator)) {
    output.discard();
    return translation;
  }
  image.bytes.reset();

  // The text reaches the file once: optimised, or as translated when the
  // post-pass can't run (the notice is printed, the run still completes).
  Failure post_pass = optimise_or_keep(translator.text, &translator.named_labels);
  if (!write(head) || !write(translator.text)) return failure(msg::kCannotWrite, output.target());
  if (Failure commit = commit_outputs(output, debug)) return commit;
  return post_pass;
}

}  // namespace kivro
