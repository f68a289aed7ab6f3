#include "postpass/postpass.h"

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>

#include "driver/loader.h"
#include "driver/messages.h"
#include "postpass/passes.h"

namespace kivro {
namespace {

// Line positions are 32-bit.
constexpr long kMaxTextSize = INT32_MAX;

void optimise(postpass::LineText& lines, std::string_view text) {
  postpass::prune_labels(lines, text);
  postpass::fold_branches(lines);
  postpass::merge_tests(lines);
  postpass::fold_ors(lines);
  postpass::remove_reloads(lines);
}

// The file's bytes; left uninitialised until read, so that they are written once.
struct TextBuffer {
  std::unique_ptr<char[]> bytes;
  size_t size = 0;
  std::string_view text() const { return std::string_view(bytes.get(), size); }
};

// Reads the whole file; false after printing the message. `status` tells
// whether the failure is a read error or an allocation failure.
bool read_text(const std::string& name, TextBuffer& text, PostpassStatus& status) {
  FILE* in = fopen(name.c_str(), "rb");
  if (!in) {
    printf(msg::kCannotOpenInput.gbk, name.c_str());
    status = PostpassStatus::left_unoptimised;
    return false;
  }
  struct stat info;
  bool ok = fstat(fileno(in), &info) == 0 && !S_ISDIR(info.st_mode);  // a directory opens but can't be read
  long size = ok && fseek(in, 0, SEEK_END) == 0 ? ftell(in) : -1;
  ok = ok && size >= 0 && fseek(in, 0, SEEK_SET) == 0;
  if (ok && size > kMaxTextSize) {
    fclose(in);
    fputs(msg::kOutOfMemory.gbk, stdout);
    status = PostpassStatus::left_unoptimised;
    return false;
  }
  try {
    if (ok) {
      text.bytes.reset(new char[static_cast<size_t>(size) + 1]);
      text.size = static_cast<size_t>(size);
    }
  } catch (const std::bad_alloc&) {
    fclose(in);
    fputs(msg::kOutOfMemory.gbk, stdout);
    status = PostpassStatus::left_unoptimised;
    return false;
  }
  ok = ok && fread(text.bytes.get(), 1, text.size, in) == text.size && !ferror(in);
  fclose(in);
  if (!ok) {
    printf(msg::kCannotRead.gbk, name.c_str());
    status = PostpassStatus::io_error;
  }
  return ok;
}

}  // namespace

std::string optimise_text(std::string_view text) {
  text = text.substr(0, text.find('\0'));
  postpass::LineText lines(text);
  optimise(lines, text);
  return lines.str();
}

PostpassStatus run_postpass(const std::string& read_name, const std::string& write_name) {
  TextBuffer buffer;
  PostpassStatus status = PostpassStatus::optimised;
  if (!read_text(read_name, buffer, status)) return status;

  std::string_view view = buffer.text();
  view = view.substr(0, view.find('\0'));
  std::optional<postpass::LineText> lines;
  try {
    lines.emplace(view);
    optimise(*lines, view);
  } catch (const std::bad_alloc&) {
    fputs(msg::kOutOfMemory.gbk, stdout);
    return PostpassStatus::left_unoptimised;
  }

  // The file is replaced only when every byte reached the temporary file.
  PendingOutput output;
  if (!output.create(write_name)) {
    printf(msg::kCannotOpenOutput.gbk, write_name.c_str());
    return PostpassStatus::left_unoptimised;
  }
  bool written = true;
  lines->write([&](std::string_view piece) {
    if (written && fwrite(piece.data(), 1, piece.size(), output.stream) != piece.size()) written = false;
  });
  if (!written) output.discard();
  if (!written || !output.commit()) {
    printf(msg::kCannotWrite.gbk, write_name.c_str());
    return PostpassStatus::io_error;
  }
  return PostpassStatus::optimised;
}

}  // namespace kivro
