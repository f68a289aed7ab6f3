// What the tools need from the operating system, behind one small interface:
// reading files in binary mode, writing an output beside its final name and
// putting it in place atomically, listing directories. One implementation
// for POSIX systems and one for Windows; the build picks one. Paths and
// entry names are bytes as the system gives them: on Windows in the ANSI
// code page, elsewhere as stored. A call that fails for want of memory throws
// std::bad_alloc, as a failed allocation does, so that the tools report it
// as the memory shortage it is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace kivro::platform {

// The separator of the paths the tools compose and print: "\" on Windows,
// "/" elsewhere.
extern const char kPathSeparator;

// What a name leads to (links followed).
enum class Kind { regular, directory, other };

// A file opened for reading in binary mode, with its kind and 64-bit size
// taken when it was opened.
class InputFile {
 public:
  InputFile() = default;
  ~InputFile() { close(); }
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // False when `path` can't be opened. Opening never waits (a FIFO opens at
  // once and is not a regular file).
  bool open(const std::string& path);
  void close();

  Kind kind() const { return kind_; }
  uint64_t size() const { return size_; }

  // Reads up to `count` bytes: the number read, 0 at the end, -1 on an error.
  int64_t read(void* data, size_t count);
  // Reads until `count` bytes are in or the file ends: the number read, -1 on an error.
  int64_t read_full(void* data, size_t count);

 private:
  friend class Directory;
  // Takes an open handle and learns its kind and size; false (closed) when that fails.
  bool adopt(intptr_t handle);

  intptr_t handle_ = -1;  // a file descriptor or a HANDLE; -1 when closed
  Kind kind_ = Kind::other;
  uint64_t size_ = 0;
};

enum class WriteMode {
  binary,
  text,  // each "\n" is written as the platform's line end (CR LF on Windows)
};

// An output written to a temporary file beside its target (the target's name
// and a random suffix) and put in place under the target's name only when
// complete, replacing an earlier file atomically. Until then the target is
// untouched; a file that is not committed is removed.
class ReplacementFile {
 public:
  enum class Commit {
    done,
    write_failed,    // a write, flush or close failed; the target is untouched
    replace_failed,  // complete, but it could not be put in place
  };

  ReplacementFile() = default;
  ~ReplacementFile() { discard(); }
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;

  // Creates the temporary file (permissions as for a new file); false when it
  // can't be. Throws std::bad_alloc when memory for its stream runs out.
  bool create(const std::string& target, WriteMode mode);
  const std::string& target() const { return target_; }
  FILE* stream() const { return stream_; }

  // Writes all `count` bytes at the end; false on an error.
  bool write(const void* data, size_t count);
  // Overwrites bytes already written, at `offset` (binary mode only); the
  // next write goes to the end again.
  bool write_at(uint64_t offset, const void* data, size_t count);

  // Closes the file and replaces the target with it. On failure the
  // temporary file is removed.
  Commit commit();
  // Closes and removes the temporary file.
  void discard();

 private:
  // The parts that differ between systems.
  bool seek(uint64_t offset, bool to_end);
  static bool put_in_place(const std::string& temp, const std::string& target);
  static void remove_file(const std::string& path);

  std::string target_;
  std::string temp_;
  FILE* stream_ = nullptr;
  bool created_ = false;
};

// A directory's identity, the same for every path that leads to it: device
// and inode, or on Windows volume serial number and file index.
struct DirectoryId {
  uint64_t device = 0;
  uint64_t index = 0;
  bool operator==(const DirectoryId&) const = default;
};

struct DirectoryEntry {
  std::string name;
  // What the name leads to, links followed; `other` also when that can't be
  // told (a dangling link) or, on Windows, when the ANSI code page has no
  // bytes for the name.
  Kind kind = Kind::other;
};

// An open directory: its identity, its entries and the files in it.
class Directory {
 public:
  enum class Open { ok, missing, failed };

  Directory() = default;
  ~Directory();
  Directory(const Directory&) = delete;
  Directory& operator=(const Directory&) = delete;

  // Opens the directory `path`; `missing` when nothing has that name.
  Open open(const std::string& path);
  // Opens the subdirectory `name` of `parent`.
  Open open(const Directory& parent, const std::string& name);

  DirectoryId id() const { return id_; }

  // Every entry but "." and "..", in the system's order; false when the
  // directory can't be listed. Throws std::bad_alloc when memory runs out.
  bool list(std::vector<DirectoryEntry>& entries) const;

  // Opens the file `name` in this directory for reading.
  bool open_file(const std::string& name, InputFile& file) const;

 private:
  intptr_t handle_ = -1;  // POSIX: the directory's descriptor
  std::string path_;      // Windows: the directory's path
  DirectoryId id_;
};

// Asks for large pages under a big block of memory that is touched all
// over; a hint only, nothing changes where the system declines or has none.
void advise_huge_pages(void* data, size_t size);

// At least `size` bytes of zeroed memory straight from the system, on large
// pages where it has them (a large page costs one fault where 512 small ones
// cost 512), or nullptr when there is none. Freed by free_zeroed_pages with
// the same size.
void* allocate_zeroed_pages(size_t size);
void free_zeroed_pages(void* data, size_t size);

// True when standard output is a terminal that shows UTF-8: on POSIX systems
// a terminal under a locale (from LC_ALL, LC_CTYPE or LANG) whose name gives
// the character set UTF-8; on Windows a console whose output code page is
// 65001.
bool stdout_is_utf8_terminal();
// The same for standard error.
bool stderr_is_utf8_terminal();

}  // namespace kivro::platform
