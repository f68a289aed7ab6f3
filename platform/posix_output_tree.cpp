// Creating a tree on POSIX systems: every entry relative to an open
// directory descriptor, with links never followed below the top.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/output_tree.h"

namespace kivro::platform {

namespace {

int fd_of(intptr_t handle) { return static_cast<int>(handle); }

bool write_all(int fd, std::span<const uint8_t> data) {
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
  if (errno != EINVAL && errno != ENOSYS) return false;
  // A file system without the flag: a hard link fails as well when `to` exists.
  if (linkat(dir, from, dir, to, 0) != 0) return false;
  unlinkat(dir, from, 0);
  return true;
}

}  // namespace

bool system_keeps_name(std::string_view) { return true; }

void OutputDirectory::close() {
  if (handle_ >= 0) ::close(fd_of(handle_));
  handle_ = -1;
}

bool OutputDirectory::open_or_create(const std::string& path, OutputDirectory& out) {
  if (mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) return false;
  out = OutputDirectory();
  out.handle_ = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  return out.handle_ >= 0;
}

bool OutputDirectory::subdirectory(const std::string& name, OutputDirectory& out) const {
  if (!is_plain_entry_name(name)) return false;
  if (mkdirat(fd_of(handle_), name.c_str(), 0777) != 0 && errno != EEXIST) return false;
  out = OutputDirectory();
  out.handle_ = openat(fd_of(handle_), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  return out.handle_ >= 0;
}

OutputDirectory::Write OutputDirectory::write_file(const std::string& name, std::span<const uint8_t> data,
                                                   bool replace) const {
  if (!is_plain_entry_name(name)) return Write::cannot_create;
  int dir = fd_of(handle_);
  struct stat st;
  if (!replace && fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return Write::exists;
  // A name beginning with "." that no image entry can have collides only with
  // a leftover of another run, and vandrel skips it if one is ever left.
  static unsigned counter = 0;
  std::string temp;
  int fd = -1;
  for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
    temp = ".vdltool-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
    fd = openat(dir, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) return Write::cannot_create;
  bool written = write_all(fd, data);
  if (::close(fd) != 0) written = false;
  Write status = Write::ok;
  if (!written) {
    status = Write::cannot_write;
  } else if (replace ? renameat(dir, temp.c_str(), dir, name.c_str()) != 0
                     : !rename_no_replace(dir, temp.c_str(), name.c_str())) {
    status = errno == EEXIST ? Write::exists : Write::cannot_create;
  }
  if (status != Write::ok) unlinkat(dir, temp.c_str(), 0);
  return status;
}

}  // namespace kivro::platform
