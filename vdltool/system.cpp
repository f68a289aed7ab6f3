/*
 * Reads an input file whole into memory and creates directories and files through open directory
 * descriptors. A Directory owns one descriptor, and its subdirectory and write_file calls resolve
 * names against that descriptor, so open_or_create or subdirectory must have succeeded first. File
 * data goes to a temporary name and gets its final name only after the write and the close
 * succeed. Failures come back as a status or false, with no exception for a failed input buffer.
 */
#include "system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <new>
#include <utility>

namespace kivro::vdltool::sys {

namespace {

bool write_all(int fd, std::span<const uint8_t> data) {
  // One write may take only part of the data: of 100 bytes, 60 may go first, and the next call
  // starts at byte 60.
  for (size_t done = 0; done < data.size();) {
    ssize_t n = write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Renames `from` to `to` inside `dir` only when `to` does not exist.
bool rename_no_replace(int dir, const char* from, const char* to) {
  if (renameat2(dir, from, dir, to, RENAME_NOREPLACE) == 0) return true;
  // These two errors lead to the fallback. Any other, such as EEXIST, returns with errno intact,
  // which write_file reads.
  if (errno != EINVAL && errno != ENOSYS) return false;
  // A file system without the flag: a hard link fails as well when `to` exists.
  if (linkat(dir, from, dir, to, 0) != 0) return false;
  unlinkat(dir, from, 0);
  return true;
}

}  // namespace

ReadStatus read_file(const std::string& path, uint64_t limit, FileBytes& out) {
  // O_NONBLOCK keeps the open from waiting on a pipe without a writer, before fstat can reject it.
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    if (fd >= 0) close(fd);
    return ReadStatus::cannot_open;
  }
  auto size = static_cast<uint64_t>(st.st_size);
  ReadStatus status = ReadStatus::ok;
  if (size > limit) {
    status = ReadStatus::too_large;
  } else {
    out.data.reset(new (std::nothrow) uint8_t[size + 1]);
    out.size = static_cast<size_t>(size);
    if (!out.data) status = ReadStatus::no_memory;
  }
  for (size_t done = 0; status == ReadStatus::ok && done < out.size;) {
    ssize_t n = read(fd, out.data.get() + done, out.size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) status = ReadStatus::cannot_read;  // an error, or the file is shorter than its length
    else done += static_cast<size_t>(n);
  }
  close(fd);
  return status;
}

Directory::~Directory() {
  if (fd_ >= 0) close(fd_);
}

// The source is left at -1, so only one object closes the descriptor.
Directory::Directory(Directory&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

Directory& Directory::operator=(Directory&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

bool Directory::open_or_create(const std::string& path, Directory& out) {
  if (mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) return false;
  out = Directory();
  out.fd_ = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  return out.fd_ >= 0;
}

bool Directory::subdirectory(const std::string& name, Directory& out) const {
  if (mkdirat(fd_, name.c_str(), 0777) != 0 && errno != EEXIST) return false;
  // Closes what out held before. It must not be this same object, since fd_ is still needed by
  // openat.
  out = Directory();
  out.fd_ = openat(fd_, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  return out.fd_ >= 0;
}

WriteStatus Directory::write_file(const std::string& name, std::span<const uint8_t> data, bool replace) const {
  struct stat st;
  // An early exit before any data is written; the rename below decides again, as the name may
  // appear meanwhile.
  if (!replace && fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return WriteStatus::exists;
  // A name beginning with "." that no image entry can have collides only with
  // a leftover of another run, and vandrel skips it if one is ever left.
  static unsigned counter = 0;
  std::string temp;
  int fd = -1;
  for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
    temp = ".vdltool-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
    fd = openat(fd_, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) return WriteStatus::cannot_create;
  bool written = write_all(fd, data);
  // Some file systems report a write error only at close, so this must precede the rename.
  if (close(fd) != 0) written = false;
  WriteStatus status = WriteStatus::ok;
  if (!written) {
    status = WriteStatus::cannot_write;
  } else if (replace ? renameat(fd_, temp.c_str(), fd_, name.c_str()) != 0
                     : !rename_no_replace(fd_, temp.c_str(), name.c_str())) {
    status = errno == EEXIST ? WriteStatus::exists : WriteStatus::cannot_create;
  }
  if (status != WriteStatus::ok) unlinkat(fd_, temp.c_str(), 0);
  return status;
}

}  // namespace kivro::vdltool::sys
