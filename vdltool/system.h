// Every system call of vdltool: reading the input whole, and creating the
// extracted tree. Entries are created relative to an open directory and never
// through a link that already stands in it.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace kivro::vdltool::sys {

enum class ReadStatus { ok, cannot_open, cannot_read, too_large, no_memory };

struct FileBytes {
  std::unique_ptr<uint8_t[]> data;
  size_t size = 0;
  std::span<const uint8_t> bytes() const { return {data.get(), size}; }
};

// Reads the regular file `path` whole; files larger than `limit` are refused.
ReadStatus read_file(const std::string& path, uint64_t limit, FileBytes& out);

enum class WriteStatus { ok, exists, cannot_create, cannot_write };

// An open directory in which the tree is created.
class Directory {
 public:
  Directory() = default;
  ~Directory();
  Directory(Directory&& other) noexcept;
  Directory& operator=(Directory&& other) noexcept;

  // Opens the directory `path`, creating it (not its parents) when it is
  // missing. A link is followed here: the user named it.
  static bool open_or_create(const std::string& path, Directory& out);

  // The subdirectory `name`, created when it is missing. A link, a file or
  // anything else standing there fails: nothing is written through it.
  bool subdirectory(const std::string& name, Directory& out) const;

  // Writes the file `name` with `data`: into a new hidden temporary file
  // beside it, then renamed to `name`, over what stands there when `replace`
  // is set (a link is replaced, never followed), and only when nothing does
  // otherwise. A failure removes the temporary file.
  WriteStatus write_file(const std::string& name, std::span<const uint8_t> data, bool replace) const;

 private:
  int fd_ = -1;
};

}  // namespace kivro::vdltool::sys
