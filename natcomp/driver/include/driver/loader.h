// Loading and checking the byte-code program file, and the output file that
// the translation writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "text/failure.h"

namespace kivro {

// Zeroed bytes kept behind the file's bytes in the program image.
inline constexpr size_t kImageMargin = 1024;

struct ProgramImage {
  std::unique_ptr<uint8_t[]> bytes;  // file bytes, then kImageMargin zero bytes
  size_t file_size = 0;
  size_t size() const { return file_size + kImageMargin; }
};

// Output written to a temporary file beside its final name and renamed over
// it only when complete, so a failed run never leaves a partial file. The
// temporary file is removed unless committed, also when an exception (a
// failed allocation) passes by.
struct PendingOutput {
  std::string name;       // final name
  std::string temp_name;  // where the text is written meanwhile
  FILE* stream = nullptr;

  PendingOutput() = default;
  PendingOutput(const PendingOutput&) = delete;
  PendingOutput& operator=(const PendingOutput&) = delete;
  ~PendingOutput() { discard(); }

  // False when the temporary file can't be created; throws std::bad_alloc
  // when memory for it runs out.
  bool create(const std::string& final_name);
  // Closes the stream and renames. On failure removes the temporary file and
  // returns the message: a write error, or the output that can't be put in
  // place (kCannotOpenOutput, as when it can't be created).
  const msg::Message* commit();
  // Closes and removes the temporary file (nothing once committed).
  void discard();

 private:
  bool created_ = false;  // the temporary file exists
};

enum class HeaderCheck { ok, not_kivro, wrong_target };

// The 16-byte program header: "KVR", version 0x12, flags bits 4-6, 15x10 tiles.
HeaderCheck check_header(const uint8_t* header, size_t size);

// The whole load step: arguments, header check, image, output created.
Failure load_program(int argc, char** argv, ProgramImage& image, PendingOutput& output);

}  // namespace kivro
