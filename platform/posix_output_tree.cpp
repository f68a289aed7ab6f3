// Creating a tree on POSIX systems: every entry relative to an open
// directory descriptor, with links never followed below the top.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>

#include "platform/leftovers.h"
#include "platform/output_tree.h"
#include "platform/posix_files.h"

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
  out = OutputDirectory();
  out.path_ = path;
  out.created_ = std::make_shared<CreatedEntries>();
  Leftover& note = out.prepare_note(path, true);
  InterruptHold hold;
  bool made = mkdir(path.c_str(), 0777) == 0;
  out.settle_note(note, made);
  if (!made && errno != EEXIST) return false;
  out.handle_ = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  return out.handle_ >= 0;
}

bool OutputDirectory::subdirectory(const std::string& name, OutputDirectory& out) const {
  if (!is_plain_entry_name(name)) return false;
  out = OutputDirectory();
  out.path_ = path_ + '/' + name;
  out.created_ = created_;
  Leftover& note = prepare_note(out.path_, true);
  InterruptHold hold;
  bool made = mkdirat(fd_of(handle_), name.c_str(), 0777) == 0;
  settle_note(note, made);
  if (!made && errno != EEXIST) return false;
  out.handle_ = openat(fd_of(handle_), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  return out.handle_ >= 0;
}

namespace {

// The file being written: unnamed where the file system allows, else under
// a hidden temporary name, listed for an interrupt.
struct TempFile {
  int fd = -1;
  std::string name;  // empty while unnamed
  Leftover leftover;
};

// A name beginning with "." that no image entry can have collides only with
// a leftover of another run, and vandrel skips it if one is ever left.
bool create_temp(int dir, const std::string& dir_path, TempFile& temp) {
  if ((temp.fd = open_unnamed(dir, ".")) >= 0) return true;
  static unsigned counter = 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp.name = ".vdltool-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
    temp.leftover.path = dir_path + '/' + temp.name;
    InterruptHold hold;
    temp.fd = openat(dir, temp.name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (temp.fd >= 0) {
      list_leftover(temp.leftover);
      return true;
    }
    if (errno != EEXIST) break;
  }
  temp.name.clear();
  return false;
}

// Puts the complete file `temp` in place under `name`, over what stands
// there when `replace` is set, else only when nothing does; closes it.
OutputDirectory::Write put_in_place(int dir, TempFile& temp, const std::string& name, bool replace) {
  using Write = OutputDirectory::Write;
  // An unnamed file is named while it is open: straight under `name` where
  // nothing stands there (linking fails where something does), else under a
  // temporary name to be renamed over it.
  bool placed = false;
  int error = 0;
  if (temp.name.empty()) {
    placed = link_unnamed(temp.fd, dir, name.c_str());
    error = placed ? 0 : errno;
    for (int attempt = 0; !placed && error == EEXIST && replace && temp.name.empty() && attempt < 100; ++attempt) {
      std::string candidate = ".vdltool-" + std::to_string(getpid()) + "-" + random_suffix();
      if (link_unnamed(temp.fd, dir, candidate.c_str()))
        temp.name = candidate;
      else if (errno != EEXIST)
        break;
    }
  }
  if (::close(temp.fd) != 0) {
    if (placed) unlinkat(dir, name.c_str(), 0);
    return Write::cannot_write;
  }
  if (placed) return Write::ok;
  if (temp.name.empty()) return error == EEXIST && !replace ? Write::exists : Write::cannot_create;
  if (replace ? renameat(dir, temp.name.c_str(), dir, name.c_str()) == 0
              : rename_no_replace(dir, temp.name.c_str(), name.c_str()))
    return Write::ok;
  return errno == EEXIST ? Write::exists : Write::cannot_create;
}

}  // namespace

OutputDirectory::Write OutputDirectory::write_file(const std::string& name, std::span<const uint8_t> data,
                                                   bool replace) const {
  if (!is_plain_entry_name(name)) return Write::cannot_create;
  int dir = fd_of(handle_);
  struct stat st;
  bool existed = fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
  if (!replace && existed) return Write::exists;
  Leftover& note = prepare_note(path_ + '/' + name, false);
  TempFile temp;
  if (!create_temp(dir, path_, temp)) {
    settle_note(note, false);
    return Write::cannot_create;
  }
  bool written = write_all(temp.fd, data);
  // Put in place and listed as one step for an interrupt. A file that
  // stood there before and was replaced is not the run's to remove.
  InterruptHold hold;
  Write status = written ? put_in_place(dir, temp, name, replace) : Write::cannot_write;
  if (!written) ::close(temp.fd);
  if (status != Write::ok && !temp.name.empty()) unlinkat(dir, temp.name.c_str(), 0);
  unlist_leftover(temp.leftover);
  settle_note(note, status == Write::ok && !existed);
  return status;
}

}  // namespace kivro::platform
