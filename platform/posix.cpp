// The platform interface on POSIX systems.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <utility>

#include "platform/leftovers.h"
#include "platform/platform.h"
#include "platform/posix_files.h"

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

// --- interrupts

namespace {

constexpr int kInterrupts[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

sigset_t interrupt_set() {
  sigset_t set;
  sigemptyset(&set);
  for (int number : kInterrupts) sigaddset(&set, number);
  return set;
}

// Removes every listed leftover, newest first, then lets the signal end the
// process: the default action restored and the signal raised again, taken
// as soon as the handler returns (it is blocked until then). Only
// async-signal-safe calls.
extern "C" void remove_leftovers_and_end(int number) {
  for (const Leftover* entry = newest_leftover(); entry; entry = entry->older) {
    if (entry->directory)
      rmdir(entry->path.c_str());
    else
      unlink(entry->path.c_str());
  }
  struct sigaction action = {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(number, &action, nullptr);
  raise(number);
}

}  // namespace

void install_system_handlers() {
  // A write past a file-size limit or to a closed pipe fails instead.
  signal(SIGXFSZ, SIG_IGN);
  signal(SIGPIPE, SIG_IGN);
  struct sigaction action = {};
  action.sa_handler = remove_leftovers_and_end;
  action.sa_mask = interrupt_set();  // one clean-up at a time
  for (int number : kInterrupts) {
    struct sigaction before;
    // A signal ignored from the start (nohup, a background job) stays ignored.
    if (sigaction(number, nullptr, &before) == 0 && before.sa_handler != SIG_IGN) sigaction(number, &action, nullptr);
  }
}

InterruptHold::InterruptHold() {
  sigset_t set = interrupt_set();
  sigprocmask(SIG_BLOCK, &set, &saved_);
}

InterruptHold::~InterruptHold() { sigprocmask(SIG_SETMASK, &saved_, nullptr); }

SystemPath system_form(const std::string& path) { return path; }

// --- files without a name

int open_unnamed(int dir_fd, const char* name) {
#ifdef O_TMPFILE
  int fd = openat(dir_fd, name, O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (fd < 0) return -1;
  // It is named through /proc; without /proc it never could be.
  char path[32];
  snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
  if (access(path, F_OK) == 0) return fd;
  close(fd);
#else
  (void)dir_fd;
  (void)name;
#endif
  return -1;
}

bool link_unnamed(int fd, int dir_fd, const char* name) {
  char path[32];
  snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
  return linkat(AT_FDCWD, path, dir_fd, name, AT_SYMLINK_FOLLOW) == 0;
}

uint64_t random_seed() {
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<uint64_t>(now.tv_nsec) ^ static_cast<uint64_t>(now.tv_sec) << 30 ^
         static_cast<uint64_t>(getpid()) << 40;
}

// --- ReplacementFile

namespace {

// The directory that holds `path`, as a path.
std::string directory_of(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Names the complete unnamed file `fd` beside `target` (the target's name
// and a random suffix), in `temp`; false when that fails.
bool name_beside(int fd, const std::string& target, std::string& temp) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp = target + "." + random_suffix();
    if (link_unnamed(fd, AT_FDCWD, temp.c_str())) return true;
    if (errno != EEXIST) break;
  }
  temp.clear();
  return false;
}

}  // namespace

bool ReplacementFile::create(const std::string& target, WriteMode) {
  discard();
  install_interrupt_handling();
  target_ = target;
  temp_.clear();
  int fd = open_unnamed(AT_FDCWD, directory_of(target).c_str());
  if (fd < 0) {
    // A named temporary file, listed for an interrupt from its creation on.
    if (!leftover_) leftover_ = std::make_unique<Leftover>();
    temp_ = target + ".XXXXXX";
    leftover_->path = temp_;
    InterruptHold hold;
    fd = mkstemp(temp_.data());
    if (fd < 0) {
      temp_.clear();
      throw_if_out_of_memory();
      return false;
    }
    leftover_->path.assign(temp_);  // the same length: no allocation
    list_leftover(*leftover_);
    // mkstemp makes the file private; give it the permissions of a new file.
    mode_t mask = umask(0);
    umask(mask);
    if (fchmod(fd, 0666 & ~mask) != 0) {
      int error = errno;
      ::close(fd);
      discard();
      errno = error;
      return false;
    }
  }
  if ((stream_ = fdopen(fd, "w"))) return true;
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

ReplacementFile::Commit ReplacementFile::commit() {
  FILE* stream = std::exchange(stream_, nullptr);
  bool written = fflush(stream) == 0 && !ferror(stream);
  // Named, put in place and unlisted as one step for an interrupt.
  InterruptHold hold;
  // An unnamed file is named while it is open: straight under the target's
  // name where nothing stands there (linking fails where something does),
  // so that no moment remains at which a killed run would leave it under
  // another name; else beside the target, to be renamed over it.
  bool placed = false;
  if (written && temp_.empty()) {
    placed = link_unnamed(fileno(stream), AT_FDCWD, target_.c_str());
    if (!placed && errno == EEXIST) name_beside(fileno(stream), target_, temp_);
  }
  written = fclose(stream) == 0 && written;
  Commit result = Commit::replace_failed;
  if (!written) {
    result = Commit::write_failed;
    if (placed) unlink(target_.c_str());
  } else if (placed || (!temp_.empty() && rename(temp_.c_str(), target_.c_str()) == 0)) {
    result = Commit::done;
  }
  if (result != Commit::done && !temp_.empty()) unlink(temp_.c_str());
  if (leftover_) unlist_leftover(*leftover_);
  temp_.clear();
  return result;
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
