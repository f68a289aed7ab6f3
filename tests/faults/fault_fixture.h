// Helpers for the fault tests: a working directory that an unprivileged user
// may enter, running a tool as that user, and a small disk that is full.
#pragma once

#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace kivro::faults {

namespace fs = std::filesystem;

// A message as the tool prints it, with its %s filled in.
template <typename Message>
std::string formatted(const Message& message, const std::string& subject = "") {
  char buffer[1024];
  snprintf(buffer, sizeof buffer, message.gbk, subject.c_str());
  return buffer;
}

// Names directly in `dir` (a failed run may leave no temporary file there).
std::set<std::string> names_in(const fs::path& dir);

// A temporary working directory that every user may enter and read.
class Workdir {
 public:
  Workdir();
  const fs::path& path() const { return dir_.path(); }
  fs::path operator/(const std::string& relative) const { return dir_ / relative; }
  // Writes a file, creating the directories above it.
  void file(const std::string& relative, const std::string& bytes) const;

 private:
  test::TempDir dir_;
};

// Runs `program` as test::run_program does, but as a user whom permission
// bits stop: as nobody (uid and gid 65534) when the tests run as root.
test::RunResult run_unprivileged(const std::string& program, const std::vector<std::string>& args,
                                 const fs::path& cwd);

// A 1 MiB tmpfs mounted on a fresh directory, unmounted at the end. Mounting
// needs privileges; `mounted` tells whether it worked.
class SmallDisk {
 public:
  SmallDisk();
  ~SmallDisk();
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  bool mounted() const { return mounted_; }
  const fs::path& path() const { return dir_.path(); }
  fs::path operator/(const std::string& relative) const { return dir_ / relative; }
  // Fills the disk with the file "filler" up to all but `room` bytes
  // (a multiple of the page size).
  void fill_leaving(size_t room) const;

 private:
  test::TempDir dir_;
  bool mounted_ = false;
};

}  // namespace kivro::faults
