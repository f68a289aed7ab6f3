// The platform interface on POSIX systems.
#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/platform.h"

namespace kivro::platform {

const char kPathSeparator = '/';

namespace {

Kind kind_of(const struct stat& st) {
  if (S_ISREG(st.st_mode)) return Kind::regular;
  if (S_ISDIR(st.st_mode)) return Kind::directory;
  return Kind::other;
}

int fd_of(intptr_t handle) { return static_cast<int>(handle); }

// After a failed call: one that failed for want of memory throws.
void throw_if_out_of_memory() {
  if (errno == ENOMEM) throw std::bad_alloc();
}

// Opens `name` below the directory `dir_fd` without waiting on a FIFO.
int open_for_reading(int dir_fd, const std::string& name) {
  int fd;
  do fd = openat(dir_fd, name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) throw_if_out_of_memory();
  return fd;
}

}  // namespace

// --- InputFile

bool InputFile::adopt(intptr_t handle) {
  close();
  struct stat st;
  if (fstat(fd_of(handle), &st) != 0) {
    ::close(fd_of(handle));
    return false;
  }
  handle_ = handle;
  kind_ = kind_of(st);
  size_ = kind_ == Kind::regular ? static_cast<uint64_t>(st.st_size) : 0;
  return true;
}

bool InputFile::open(const std::string& path) {
  int fd = open_for_reading(AT_FDCWD, path);
  return fd >= 0 && adopt(fd);
}

void InputFile::close() {
  if (handle_ >= 0) ::close(fd_of(handle_));
  handle_ = -1;
}

int64_t InputFile::read(void* data, size_t count) {
  for (;;) {
    ssize_t n = ::read(fd_of(handle_), data, count);
    if (n >= 0) return n;
    if (errno != EINTR) return -1;
  }
}

// --- ReplacementFile

bool ReplacementFile::create(const std::string& target, WriteMode) {
  discard();
  target_ = target;
  temp_ = target + ".XXXXXX";
  int fd = mkstemp(temp_.data());
  if (fd < 0) {
    throw_if_out_of_memory();
    return false;
  }
  created_ = true;
  // mkstemp makes the file private; give it the permissions of a new file.
  mode_t mask = umask(0);
  umask(mask);
  if (fchmod(fd, 0666 & ~mask) == 0 && (stream_ = fdopen(fd, "w"))) return true;
  int error = errno;
  ::close(fd);
  discard();
  errno = error;
  throw_if_out_of_memory();  // no memory for the stream
  return false;
}

bool ReplacementFile::seek(uint64_t offset, bool to_end) {
  return fseeko(stream_, to_end ? 0 : static_cast<off_t>(offset), to_end ? SEEK_END : SEEK_SET) == 0;
}

bool ReplacementFile::put_in_place(const std::string& temp, const std::string& target) {
  return rename(temp.c_str(), target.c_str()) == 0;
}

void ReplacementFile::remove_file(const std::string& path) { unlink(path.c_str()); }

// --- Directory

Directory::~Directory() {
  if (handle_ >= 0) close(fd_of(handle_));
}

namespace {

// Opens the directory `name` below `dir_fd` and learns its identity.
Directory::Open open_directory(int dir_fd, const std::string& name, intptr_t& handle, DirectoryId& id) {
  int fd;
  do fd = openat(dir_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    throw_if_out_of_memory();
    // Missing means nothing of that name at all, not even a dangling link.
    struct stat st;
    bool missing = errno == ENOENT && fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 &&
                   errno == ENOENT;
    return missing ? Directory::Open::missing : Directory::Open::failed;
  }
  struct stat st;
  if (fstat(fd, &st) != 0) {
    close(fd);
    return Directory::Open::failed;
  }
  handle = fd;
  id = {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
  return Directory::Open::ok;
}

}  // namespace

Directory::Open Directory::open(const std::string& path) { return open_directory(AT_FDCWD, path, handle_, id_); }

Directory::Open Directory::open(const Directory& parent, const std::string& name) {
  return open_directory(fd_of(parent.handle_), name, handle_, id_);
}

bool Directory::list(std::vector<DirectoryEntry>& entries) const {
  // A descriptor of its own, so that listing starts at the first entry.
  int fd = openat(fd_of(handle_), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* dir = fd >= 0 ? fdopendir(fd) : nullptr;
  if (!dir) {
    int error = errno;
    if (fd >= 0) close(fd);
    errno = error;
    throw_if_out_of_memory();  // no memory for the listing
    return false;
  }
  bool listed = true;
  for (;;) {
    errno = 0;
    const dirent* d = readdir(dir);
    if (!d) {
      listed = errno == 0;
      break;
    }
    std::string name = d->d_name;
    if (name == "." || name == "..") continue;
    struct stat st;
    Kind kind = fstatat(fd_of(handle_), d->d_name, &st, 0) == 0 ? kind_of(st) : Kind::other;
    entries.push_back({std::move(name), kind});
  }
  closedir(dir);
  return listed;
}

bool Directory::open_file(const std::string& name, InputFile& file) const {
  int fd = open_for_reading(fd_of(handle_), name);
  return fd >= 0 && file.adopt(fd);
}

// --- memory

namespace {

constexpr size_t kPage = 4096;
constexpr size_t kLargePage = size_t{1} << 21;

// The bytes mapped for allocate_zeroed_pages(size): whole large pages.
size_t mapped_size(size_t size) { return (size + kLargePage - 1) & ~(kLargePage - 1); }

}  // namespace

void advise_huge_pages(void* data, size_t size) {
#ifdef MADV_HUGEPAGE
  // Large mappings start on a large-page boundary, with the allocator's few
  // bytes of header in front of `data`: a boundary in the same page as
  // `data` belongs to the same mapping, so the advice starts there.
  uintptr_t at = reinterpret_cast<uintptr_t>(data);
  uintptr_t begin = (at & (kLargePage - 1)) < kPage ? at & ~(kLargePage - 1) : (at + kLargePage - 1) & ~(kLargePage - 1);
  uintptr_t end = (reinterpret_cast<uintptr_t>(data) + size) & ~(kLargePage - 1);
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
  (void)data;
  (void)size;
#endif
}

void* allocate_zeroed_pages(size_t size) {
  size_t mapped = mapped_size(size);
  if (mapped < size || mapped > SIZE_MAX - kLargePage) return nullptr;
  // One large page more than needed, so that the block can start on a
  // large-page boundary; the rest is given back.
  void* block = mmap(nullptr, mapped + kLargePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (block == MAP_FAILED) return nullptr;
  uintptr_t begin = reinterpret_cast<uintptr_t>(block), aligned = (begin + kLargePage - 1) & ~(kLargePage - 1);
  if (aligned > begin) munmap(block, aligned - begin);
  munmap(reinterpret_cast<void*>(aligned + mapped), kLargePage - (aligned - begin));
#ifdef MADV_HUGEPAGE
  madvise(reinterpret_cast<void*>(aligned), mapped, MADV_HUGEPAGE);
#endif
  return reinterpret_cast<void*>(aligned);
}

void free_zeroed_pages(void* data, size_t size) {
  if (data) munmap(data, mapped_size(size));
}

namespace {

// Whether the locale that the environment names for the character type
// (LC_ALL, LC_CTYPE, then LANG: the first one set and not empty) has the
// character set UTF-8, read from its name, language[_territory][.codeset][@modifier]:
// "UTF-8", "utf8" and the like. Read from the name alone, so that the answer
// needs no locale data (a statically linked C library loads none).
bool locale_is_utf8() {
  const char* name = nullptr;
  for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    name = getenv(variable);
    if (name && *name) break;
  }
  const char* dot = name ? strchr(name, '.') : nullptr;
  if (!dot) return false;
  // The codeset up to the modifier, without case, "-" or "_".
  char codeset[5];
  size_t n = 0;
  for (const char* c = dot + 1; *c && *c != '@'; ++c) {
    if (*c == '-' || *c == '_') continue;
    if (n == sizeof codeset) return false;
    codeset[n++] = static_cast<char>(*c >= 'A' && *c <= 'Z' ? *c - 'A' + 'a' : *c);
  }
  return n == 4 && memcmp(codeset, "utf8", 4) == 0;
}

}  // namespace

bool stdout_is_utf8_terminal() { return isatty(STDOUT_FILENO) && locale_is_utf8(); }

bool stderr_is_utf8_terminal() { return isatty(STDERR_FILENO) && locale_is_utf8(); }

}  // namespace kivro::platform
