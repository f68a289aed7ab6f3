#include "pack.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <new>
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
  Packer(ImageWriter& image, Failure& failure) : image_(image), failure_(failure) {}

  bool pack_root(const std::string& root) {
    std::string path = root + "/";
    struct stat st;
    if (lstat(root.c_str(), &st) != 0 && errno == ENOENT) return pack_entries({}, -1, path, std::nullopt);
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
      if (!dir) {
        int error = errno;
        close(fd);
        if (error == ENOMEM) throw std::bad_alloc();  // no memory for the listing
      }
      return fail(msg::kCannotListDirectory, path);
    }
    std::pair<dev_t, ino_t> identity{st.st_dev, st.st_ino};
    for (const auto& open : open_directories_)
      if (open == identity) return fail(msg::kDirectoryCycle, path);
    std::vector<Entry> entries;
    if (!list_entries(dir.get(), path, entries)) return false;
    if (after_listing) after_listing(path);
    open_directories_.push_back(identity);
    bool packed = pack_entries(std::move(entries), fd, path, parent_block);
    open_directories_.pop_back();
    return packed;
  }

  // Reserves the block at the write position, places each subdirectory's
  // subtree and each file's data in block order, then fills in the block.
  bool pack_entries(std::vector<Entry> entries, int dir_fd, const std::string& path,
                    std::optional<uint32_t> parent_block) {
    auto block = static_cast<uint32_t>(image_.position());
    std::vector<Record> records;
    if (!build_block(entries, block, parent_block, path, records, failure_) ||
        !image_.reserve(records.size() * kRecordSize, failure_))
      return false;
    for (size_t i = 0; i < entries.size(); ++i) {
      Record& record = records[kHeaderRecords + i];
      set_field(record, kOffsetField, static_cast<uint32_t>(image_.position()));
      const std::string& name = entries[i].name;
      if (entries[i].is_directory) {
        if (!pack_subdirectory(dir_fd, name, path + name + "/", block)) return false;
      } else {
        uint32_t size = 0;
        if (!pack_file(dir_fd, name, path + name, size)) return false;
        set_field(record, kSizeField, size);
      }
    }
    return image_.patch(block, reinterpret_cast<const uint8_t*>(records.data()), records.size() * kRecordSize,
                        failure_);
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

  // The file's bytes at the write position, then zero fill to a multiple of 32.
  bool pack_file(int dir_fd, const std::string& name, const std::string& path, uint32_t& size) {
    int fd = openat(dir_fd, name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return fail(msg::kCannotOpenInput, path);
    struct stat st;
    bool packed = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (!packed) fail(msg::kCannotOpenInput, path);
    packed = packed && image_.copy_from(fd, static_cast<uint64_t>(st.st_size), path, failure_) &&
             image_.pad_to(kRecordSize, failure_);
    close(fd);
    if (packed) size = static_cast<uint32_t>(st.st_size);
    return packed;
  }

  ImageWriter& image_;
  Failure& failure_;
  std::vector<std::pair<dev_t, ino_t>> open_directories_;  // root first
};

}  // namespace

bool pack_tree(ImageWriter& image, const std::string& root, Failure& failure) {
  return Packer(image, failure).pack_root(root);
}

int build_image(const std::string& root, const std::string& output) {
  Failure failure;
  try {
    ImageWriter image(output);  // its temporary file goes when it does
    if (image.open(failure) && pack_tree(image, root, failure) && image.commit(failure)) return 0;
  } catch (const std::bad_alloc&) {
    failure = {&msg::kOutOfMemory, {}};
  }
  std::printf(failure.message->gbk, failure.subject.c_str());
  std::fflush(stdout);
  return 1;
}

}  // namespace kivro::vandrel
