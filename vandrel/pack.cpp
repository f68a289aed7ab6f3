#include "pack.h"

#include <cstdio>
#include <new>
#include <utility>
#include <vector>

#include "block.h"
#include "platform/platform.h"

namespace kivro::vandrel {

namespace {

using platform::Directory;
using platform::Kind;

class Packer {
 public:
  Packer(ImageWriter& image, Failure& failure) : image_(image), failure_(failure) {}

  bool pack_root(const std::string& root) {
    std::string path = root + platform::kPathSeparator;
    Directory dir;
    switch (dir.open(root)) {
      case Directory::Open::missing: return pack_entries({}, dir, path, std::nullopt);
      case Directory::Open::failed: return fail(msg::kCannotListDirectory, path);
      case Directory::Open::ok: return pack_directory(dir, path, std::nullopt);
    }
    return false;
  }

 private:
  bool fail(const msg::Message& message, std::string subject) {
    failure_ = {&message, std::move(subject)};
    return false;
  }

  // Packs the open directory `dir`, unless it is one of the directories
  // already being packed (a cycle of links).
  bool pack_directory(const Directory& dir, const std::string& path, std::optional<uint32_t> parent_block) {
    platform::DirectoryId identity = dir.id();
    for (const auto& open : open_directories_)
      if (open == identity) return fail(msg::kDirectoryCycle, path);
    std::vector<Entry> entries;
    if (!list_entries(dir, path, entries)) return false;
    if (after_listing) after_listing(path);
    open_directories_.push_back(identity);
    bool packed = pack_entries(std::move(entries), dir, path, parent_block);
    open_directories_.pop_back();
    return packed;
  }

  // Reserves the block at the write position, places each subdirectory's
  // subtree and each file's data in block order, then fills in the block.
  bool pack_entries(std::vector<Entry> entries, const Directory& dir, const std::string& path,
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
        std::string sub_path = path + name + platform::kPathSeparator;
        Directory sub;
        if (sub.open(dir, name) != Directory::Open::ok) return fail(msg::kCannotListDirectory, sub_path);
        if (!pack_directory(sub, sub_path, block)) return false;
      } else {
        uint32_t size = 0;
        if (!pack_file(dir, name, path + name, size)) return false;
        set_field(record, kSizeField, size);
      }
    }
    return image_.patch(block, reinterpret_cast<const uint8_t*>(records.data()), records.size() * kRecordSize,
                        failure_);
  }

  // The entries of `dir` that are packed, each classified by what it names
  // (links followed): a directory or a regular file; anything else fails.
  bool list_entries(const Directory& dir, const std::string& path, std::vector<Entry>& entries) {
    std::vector<platform::DirectoryEntry> listed;
    if (!dir.list(listed)) return fail(msg::kCannotListDirectory, path);
    for (auto& e : listed) {
      if (e.name[0] == '.') continue;
      if (e.kind == Kind::other) return fail(msg::kCannotOpenInput, path + e.name);
      entries.push_back({std::move(e.name), e.kind == Kind::directory});
    }
    return true;
  }

  // The file's bytes at the write position, then zero fill to a multiple of 32.
  bool pack_file(const Directory& dir, const std::string& name, const std::string& path, uint32_t& size) {
    platform::InputFile file;
    if (!dir.open_file(name, file) || file.kind() != Kind::regular) return fail(msg::kCannotOpenInput, path);
    if (!image_.copy_from(file, path, failure_) || !image_.pad_to(kRecordSize, failure_)) return false;
    size = static_cast<uint32_t>(file.size());
    return true;
  }

  ImageWriter& image_;
  Failure& failure_;
  std::vector<platform::DirectoryId> open_directories_;  // root first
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
  std::printf(failure.message->output(), failure.subject.c_str());
  std::fflush(stdout);
  return 1;
}

}  // namespace kivro::vandrel
