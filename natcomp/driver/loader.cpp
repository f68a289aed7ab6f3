/*
 * Loads the program in an order that fails early: the header is judged before the rest of the file
 * is read, and the output is created only once the image is complete, so a rejected input leaves
 * no output behind. Failures inside travel as message pointers, with nullptr for success, and
 * load_program adds the file name.
 */
#include "driver/loader.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "driver/command_line.h"
#include "opcodes/program_header.h"

namespace kivro {
namespace {

// Reads the whole file into `image`, whose first kHeaderSize bytes were
// already read into `header`. Returns the message of the failure, or nullptr.
const msg::Message* read_image(platform::InputFile& in, const uint8_t* header, ProgramImage& image) {
  uint64_t size = in.size();
  if (size < kHeaderSize) return &msg::kCannotRead;  // not a regular file, or it shrank
  // Keeps file_size + kImageMargin from wrapping round, which would allocate too little.
  if (size > SIZE_MAX - kImageMargin) return &msg::kOutOfMemory;
  image.file_size = static_cast<size_t>(size);
  image.bytes = {static_cast<uint8_t*>(allocate_large(image.size())), LargeArrayDelete{image.size()}};
  if (!image.bytes) return &msg::kOutOfMemory;
  std::memcpy(image.bytes.get(), header, kHeaderSize);
  size_t rest = image.file_size - kHeaderSize;
  // The size was asked for beforehand, so a file that has become shorter since then shows up here
  // as a short read.
  if (in.read_full(image.bytes.get() + kHeaderSize, rest) != static_cast<int64_t>(rest)) return &msg::kCannotRead;
  // The walks stop at a 0 where an op is due, so code that runs up to the end of the file meets
  // one here.
  std::memset(image.bytes.get() + image.file_size, 0, kImageMargin);
  return nullptr;
}

}  // namespace

const msg::Message* commit_output(PendingOutput& output) {
  switch (output.commit()) {
    case PendingOutput::Commit::done: return nullptr;
    case PendingOutput::Commit::replace_failed: return &msg::kCannotOpenOutput;
    case PendingOutput::Commit::write_failed: break;
  }
  return &msg::kCannotWrite;
}

Failure load_program(int argc, char** argv, ProgramImage& image, PendingOutput& output) {
  if (argc < 2) return failure(msg::kNoInput);
  std::string input_name = argv[1];
  platform::InputFile in;
  if (!in.open(input_name)) return failure(msg::kCannotOpenInput, input_name);
  std::string output_name = default_output_name(input_name);
  // Runs after the default name is set, so that "-o" can replace it.
  apply_output_option(argc, argv, output_name);

  uint8_t header[kHeaderSize] = {};
  int64_t got = in.read_full(header, kHeaderSize);
  const msg::Message* problem = nullptr;
  if (got < 0) {
    problem = &msg::kCannotRead;
  } else {
    // A short file isn't a read error: judge_header gets the number of bytes that were read and
    // decides.
    switch (judge_header(header, static_cast<size_t>(got))) {
      case HeaderVerdict::not_kivro: problem = &msg::kNotKivro; break;
      case HeaderVerdict::wrong_target: problem = &msg::kWrongTarget; break;
      case HeaderVerdict::ok: problem = read_image(in, header, image); break;
    }
  }
  in.close();
  if (problem) return failure(*problem, input_name);
  if (!output.create(output_name, platform::WriteMode::text)) return failure(msg::kCannotOpenOutput, output_name);
  return {};
}

}  // namespace kivro
