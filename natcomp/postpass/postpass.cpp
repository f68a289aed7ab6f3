#include "postpass/postpass.h"

#include <cstdint>
#include <cstdio>
#include <new>
#include <string>

#include "driver/loader.h"
#include "driver/messages.h"
#include "postpass/passes.h"

namespace kivro {
namespace {

// Texts up to this size are optimised (longer ones are reported as a memory
// shortage and left as translated).
constexpr uint64_t kMaxTextSize = INT32_MAX;

// Optimises `text` (cut at its first zero byte) in place.
void optimise(std::string& text) {
  if (size_t zero = text.find('\0'); zero != std::string::npos) text.resize(zero);
  postpass::LineText lines(text);
  postpass::prune_labels(lines);
  postpass::fold_branches(lines);
  postpass::merge_tests(lines);
  postpass::fold_ors(lines);
  postpass::remove_reloads(lines);
  lines.compact();
}

// Reads the whole file; false after printing the message. `status` tells
// whether the failure is a read error or an allocation failure.
bool read_text(const std::string& name, std::string& text, PostpassStatus& status) {
  platform::InputFile in;
  if (!in.open(name)) {
    printf(msg::kCannotOpenInput.output(), name.c_str());
    status = PostpassStatus::left_unoptimised;
    return false;
  }
  bool ok = in.kind() == platform::Kind::regular;  // a directory opens but can't be read
  if (ok && in.size() > kMaxTextSize) {
    fputs(msg::kOutOfMemory.output(), stdout);
    status = PostpassStatus::left_unoptimised;
    return false;
  }
  try {
    if (ok) text.resize(static_cast<size_t>(in.size()));
  } catch (const std::bad_alloc&) {
    fputs(msg::kOutOfMemory.output(), stdout);
    status = PostpassStatus::left_unoptimised;
    return false;
  }
  ok = ok && in.read_full(text.data(), text.size()) == static_cast<int64_t>(text.size());
  if (!ok) {
    printf(msg::kCannotRead.output(), name.c_str());
    status = PostpassStatus::io_error;
  }
  return ok;
}

}  // namespace

std::string optimise_text(std::string_view text) {
  std::string result(text.substr(0, text.find('\0')));
  optimise(result);
  return result;
}

PostpassStatus run_postpass(const std::string& read_name, const std::string& write_name) {
  std::string text;
  PostpassStatus status = PostpassStatus::optimised;
  if (!read_text(read_name, text, status)) return status;
  // The text keeps the line ends it was read with.
  return optimise_and_write(text, write_name, platform::WriteMode::binary);
}

PostpassStatus optimise_and_write(std::string& text, const std::string& write_name, platform::WriteMode mode) {
  if (text.size() > static_cast<size_t>(kMaxTextSize)) {
    fputs(msg::kOutOfMemory.output(), stdout);
    return PostpassStatus::left_unoptimised;
  }
  try {
    optimise(text);

    // The file is replaced only when every byte reached the temporary file.
    PendingOutput output;
    if (!output.create(write_name, mode)) {
      printf(msg::kCannotOpenOutput.output(), write_name.c_str());
      return PostpassStatus::left_unoptimised;
    }
    bool written = output.write(text.data(), text.size());
    const msg::Message* failure = written ? commit_output(output) : &msg::kCannotWrite;
    if (!failure) return PostpassStatus::optimised;
    printf(failure->output(), write_name.c_str());
    // An output that can't be put in place is treated like one that can't be created.
    return failure == &msg::kCannotWrite ? PostpassStatus::io_error : PostpassStatus::left_unoptimised;
  } catch (const std::bad_alloc&) {
    // A temporary file went with `output`; the file holds the translation.
    fputs(msg::kOutOfMemory.output(), stdout);
    return PostpassStatus::left_unoptimised;
  }
}

}  // namespace kivro
