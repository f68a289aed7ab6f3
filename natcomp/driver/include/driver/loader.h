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
// it only when complete, so a failed run never leaves a partial file.
struct PendingOutput {
  std::string name;       // final name
  std::string temp_name;  // where the text is written meanwhile
  FILE* stream = nullptr;

  bool create(const std::string& final_name);
  // Closes the stream and renames; false (temp removed) on any write error.
  bool commit();
  // Closes and removes the temporary file.
  void discard();
};

enum class HeaderCheck { ok, not_kivro, wrong_target };

// The 16-byte program header: "KVR", version 0x12, flags bits 4-6, 15x10 tiles.
HeaderCheck check_header(const uint8_t* header, size_t size);

// The whole load step: arguments, header check, image, output created.
Failure load_program(int argc, char** argv, ProgramImage& image, PendingOutput& output);

}  // namespace kivro
