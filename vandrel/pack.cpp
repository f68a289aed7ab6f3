#include "pack.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <utility>
#include <vector>

#include "block.h"

namespace kivro::vandrel {

namespace {

struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};
using OpenDir = std::unique_ptr<DIR, DirCloser>;

class Packer {
 public:
  Packer(ImageBuffer& image, Failure& failure) : image_(image), failure_(failure) {}

  bool pack_root(const std::string& root) {
    std::string path = root + "/";
    struct stat st;
    if (lstat(root.c_str(), &st) != 0 && errno == ENOENT) {
      std::vector<Entry> none;
      return append_block(image_, none, std::nullopt, path, failure_);
    }
    return pack_subdirectory(AT_FDCWD, root, path, std::nullopt);
  }

 private:
  bool fail(const msg::Message& message, std::string subject) {
    failure_ = {&message, std::move(subject)};
    return false;
  }

  // Opens the directory `name` below `parent_fd` and packs it, unless it is
  // one of the directories already being packed (a cycle of links).
  bool pack_subdirectory(int parent_fd, const std::string& name, const std::string& path,
                         std::optional<uint32_t> parent_block) {
    int fd = openat(parent_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return fail(msg::kCannotListDirectory, path);
    OpenDir dir(fdopendir(fd));
    struct stat st;
    if (!dir || fstat(fd, &st) != 0) {
      if (!dir) close(fd);
      return fail(msg::kCannotListDirectory, path);
    }
    std::pair<dev_t, ino_t> identity{st.st_dev, st.st_ino};
    for (const auto& open : open_directories_)
      if (open == identity) return fail(msg::kDirectoryCycle, path);
    open_directories_.push_back(identity);
    bool packed = pack_directory(dir.get(), path, parent_block);
    open_directories_.pop_back();
    return packed;
  }

  // Appends the block of `dir`, then each subdirectory's subtree and each file's data in block order.
  bool pack_directory(DIR* dir, const std::string& path, std::optional<uint32_t> parent_block) {
    std::vector<Entry> entries;
    if (!list_entries(dir, path, entries)) return false;
    auto block = static_cast<uint32_t>(image_.position());
    if (!append_block(image_, entries, parent_block, path, failure_)) return false;
    int fd = dirfd(dir);
    for (size_t i = 0; i < entries.size(); ++i) {
      size_t record_at = block + (kHeaderRecords + i) * kRecordSize;
      image_.set_offset(record_at, static_cast<uint32_t>(image_.position()));
      const std::string& name = entries[i].name;
      if (entries[i].is_directory) {
        if (!pack_subdirectory(fd, name, path + name + "/", block)) return false;
      } else {
        uint32_t size = 0;
        if (!pack_file(fd, name, path + name, size)) return false;
        image_.set_size(record_at, size);
      }
    }
    return true;
  }

  // The entries of `dir` that are packed, each classified by what it names
  // (links followed): a directory or a regular file; anything else fails.
  bool list_entries(DIR* dir, const std::string& path, std::vector<Entry>& entries) {
    int fd = dirfd(dir);
    for (;;) {
      errno = 0;
      const dirent* d = readdir(dir);
      if (!d) {
        if (errno != 0) return fail(msg::kCannotListDirectory, path);
        return true;
      }
      if (d->d_name[0] == '.') continue;
      struct stat st;
      if (fstatat(fd, d->d_name, &st, 0) != 0 || !(S_ISDIR(st.st_mode) || S_ISREG(st.st_mode)))
        return fail(msg::kCannotOpenInput, path + d->d_name);
      entries.push_back({d->d_name, S_ISDIR(st.st_mode)});
    }
  }

  // Reads the file's bytes to the write position, then zero fill to a multiple of 32.
  bool pack_file(int dir_fd, const std::string& name, const std::string& path, uint32_t& size) {
    int fd = openat(dir_fd, name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return fail(msg::kCannotOpenInput, path);
    bool read = read_file(fd, path, size);
    close(fd);
    return read;
  }

  bool read_file(int fd, const std::string& path, uint32_t& size) {
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return fail(msg::kCannotOpenInput, path);
    auto length = static_cast<uint64_t>(st.st_size);
    if (!image_.has_room(length + (kRecordSize - length % kRecordSize) % kRecordSize))
      return fail(msg::kImageTooLarge, {});
    uint64_t done = 0;
    while (done < length) {
      ssize_t n = ::read(fd, image_.tail() + done, length - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return fail(msg::kCannotRead, path);  // error, or the file shrank
      done += static_cast<uint64_t>(n);
    }
    image_.advance(length);
    image_.pad_to(kRecordSize);
    size = static_cast<uint32_t>(length);
    return true;
  }

  ImageBuffer& image_;
  Failure& failure_;
  std::vector<std::pair<dev_t, ino_t>> open_directories_;  // root first
};

}  // namespace

bool pack_tree(ImageBuffer& image, const std::string& root, Failure& failure) {
  return Packer(image, failure).pack_root(root);
}

bool write_output(const std::string& name, const uint8_t* data, size_t size, Failure& failure) {
  std::string temp = name + ".XXXXXX";
  int fd = mkstemp(temp.data());
  if (fd < 0) {
    failure = {&msg::kCannotOpenOutput, name};
    return false;
  }
  mode_t mask = umask(0);
  umask(mask);
  bool written = fchmod(fd, 0666 & ~mask) == 0;
  for (size_t done = 0; written && done < size;) {
    ssize_t n = write(fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    written = n > 0;
    if (written) done += static_cast<size_t>(n);
  }
  written = close(fd) == 0 && written;
  if (!written || rename(temp.c_str(), name.c_str()) != 0) {
    unlink(temp.c_str());
    failure = {written ? &msg::kCannotOpenOutput : &msg::kCannotWrite, name};
    return false;
  }
  return true;
}

int build_image(const std::string& root, const std::string& output) {
  ImageBuffer image;
  if (!image.allocated()) {
    std::fputs(msg::kOutOfMemory.gbk, stdout);
    return 1;
  }
  Failure failure;
  if (pack_tree(image, root, failure) && write_output(output, image.data(), image.position(), failure)) return 0;
  std::printf(failure.message->gbk, failure.subject.c_str());
  std::fflush(stdout);
  return 1;
}

}  // namespace kivro::vandrel
