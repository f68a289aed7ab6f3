#include "driver/loader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <new>

#include "driver/command_line.h"

namespace kivro {
namespace {

constexpr size_t kHeaderSize = 16;

// Reads the whole file behind `in` (already positioned at 0) into `image`.
// Returns the message of the failure, or nullptr.
const msg::Message* read_image(FILE* in, ProgramImage& image) {
  if (fseek(in, 0, SEEK_END) != 0) return &msg::kCannotRead;
  long size = ftell(in);
  if (size < 0 || fseek(in, 0, SEEK_SET) != 0) return &msg::kCannotRead;
  image.file_size = static_cast<size_t>(size);
  image.bytes.reset(new (std::nothrow) uint8_t[image.size()]());
  if (!image.bytes) return &msg::kOutOfMemory;
  if (fread(image.bytes.get(), 1, image.file_size, in) != image.file_size) return &msg::kCannotRead;
  return nullptr;
}

}  // namespace

HeaderCheck check_header(const uint8_t* h, size_t size) {
  if (size < kHeaderSize || h[0] != 'K' || h[1] != 'V' || h[2] != 'R' || h[3] != 0x12)
    return HeaderCheck::not_kivro;
  if ((h[8] & 0x70) != 0x70 || h[9] * 16 != 240 || h[10] * 16 != 160) return HeaderCheck::wrong_target;
  return HeaderCheck::ok;
}

bool PendingOutput::create(const std::string& final_name) {
  name = final_name;
  temp_name = final_name + ".XXXXXX";
  int fd = mkstemp(temp_name.data());
  if (fd < 0) return false;
  created_ = true;
  mode_t mask = umask(0);
  umask(mask);
  if (fchmod(fd, 0666 & ~mask) == 0) stream = fdopen(fd, "w");
  if (!stream) {
    int error = errno;
    close(fd);
    discard();
    if (error == ENOMEM) throw std::bad_alloc();
    return false;
  }
  return true;
}

const msg::Message* PendingOutput::commit() {
  bool ok = !ferror(stream);
  ok = (fclose(stream) == 0) && ok;
  stream = nullptr;
  if (!ok) {
    discard();
    return &msg::kCannotWrite;
  }
  if (rename(temp_name.c_str(), name.c_str()) != 0) {
    discard();
    return &msg::kCannotOpenOutput;
  }
  created_ = false;
  return nullptr;
}

void PendingOutput::discard() {
  if (stream) fclose(stream);
  stream = nullptr;
  if (created_) unlink(temp_name.c_str());
  created_ = false;
}

Failure load_program(int argc, char** argv, ProgramImage& image, PendingOutput& output) {
  if (argc < 2) return failure(msg::kNoInput);
  std::string input_name = argv[1];
  FILE* in = fopen(input_name.c_str(), "rb");
  if (!in) {
    if (errno == ENOMEM) throw std::bad_alloc();  // no memory for the stream
    return failure(msg::kCannotOpenInput, input_name);
  }
  std::string output_name = default_output_name(input_name);
  apply_output_option(argc, argv, output_name);

  uint8_t header[kHeaderSize] = {};
  size_t got = fread(header, 1, kHeaderSize, in);
  const msg::Message* problem = nullptr;
  if (got < kHeaderSize && ferror(in)) {
    problem = &msg::kCannotRead;
  } else {
    switch (check_header(header, got)) {
      case HeaderCheck::not_kivro: problem = &msg::kNotKivro; break;
      case HeaderCheck::wrong_target: problem = &msg::kWrongTarget; break;
      case HeaderCheck::ok: problem = read_image(in, image); break;
    }
  }
  fclose(in);
  if (problem) return failure(*problem, input_name);
  if (!output.create(output_name)) return failure(msg::kCannotOpenOutput, output_name);
  return {};
}

}  // namespace kivro
