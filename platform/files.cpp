// The parts of the platform interface that are the same on every system.
#include <memory>
#include <utility>

#include "platform/leftovers.h"
#include "platform/output_tree.h"
#include "platform/platform.h"

namespace kivro::platform {

// --- the list of leftovers

namespace {

// Head of a chain linked through older; null when nothing is listed.
Leftover* newest = nullptr;

}  // namespace

Leftover* newest_leftover() { return newest; }

Leftover::~Leftover() { unlist_leftover(*this); }

void list_leftover(Leftover& entry) {
  install_interrupt_handling();
  InterruptHold hold;
  // Linking an entry a second time could make it its own older entry, and a walk of the chain
  // would never end.
  if (entry.listed) return;
  entry.older = newest;
  newest = &entry;
  entry.listed = true;
}

void unlist_leftover(Leftover& entry) {
  // The walk below has no check for the end of the chain, so it relies on listed being true only
  // for entries that are in it.
  if (!entry.listed) return;
  InterruptHold hold;
  // Mostly the newest: the entries go in the order opposite to their coming.
  Leftover** link = &newest;
  while (*link != &entry) link = &(*link)->older;
  *link = entry.older;
  entry.listed = false;
}

void install_interrupt_handling() {
  static bool installed = false;
  if (!installed) install_system_handlers();
  installed = true;
}

void guard_outputs() { install_interrupt_handling(); }

std::string random_suffix() {
  static uint64_t seed = 0;
  // The low bit keeps the seed from being zero, a state the shifts below could never leave and
  // which also marks it as not yet set. Later calls carry on from the last state, so they don't
  // repeat the same suffix.
  if (seed == 0) seed = random_seed() | 1;
  static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string suffix;
  for (int i = 0; i < 6; ++i) {
    seed ^= seed << 13;
    seed ^= seed >> 7;
    seed ^= seed << 17;
    // sizeof counts the closing zero byte, hence the 1 taken off: 62 characters to choose from.
    suffix += kLetters[seed % (sizeof kLetters - 1)];
  }
  return suffix;
}

// --- ReplacementFile

ReplacementFile::ReplacementFile() = default;

ReplacementFile::~ReplacementFile() { discard(); }

int64_t InputFile::read_full(void* data, size_t count) {
  auto* bytes = static_cast<uint8_t*>(data);
  size_t done = 0;
  while (done < count) {
    int64_t n = read(bytes + done, count - done);
    // An error discards the count so far: 6 bytes read and then a failure give -1, whereas 6 bytes
    // and then the end give 6.
    if (n < 0) return -1;
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return static_cast<int64_t>(done);
}

bool ReplacementFile::write(const void* data, size_t count) {
  return count == 0 || fwrite(data, 1, count, stream_) == count;
}

void ReplacementFile::discard() {
  // Held to the end, so that an interrupt never comes between removing the file and unlisting it.
  InterruptHold hold;
  if (stream_) fclose(stream_);
  stream_ = nullptr;
  if (!temp_.empty()) remove_file(temp_);
  if (leftover_) unlist_leftover(*leftover_);
  temp_.clear();
}

bool ReplacementFile::write_at(uint64_t offset, const void* data, size_t count) {
  // A failed step ends the chain at once, so the position is back at the end only when true is
  // returned.
  return seek(offset, false) && write(data, count) && seek(0, true);
}

// --- OutputDirectory

bool is_plain_entry_name(std::string_view name) {
  // The explicit length 2 keeps the zero byte in the set searched for. The system's own test comes
  // last because it expects a name that has passed the others.
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos && system_keeps_name(name);
}

CreatedEntries::~CreatedEntries() {
  InterruptHold hold;
  // Going newest first lets unlisting find its entry near the head of the chain. The one hold
  // around the loop means an interrupt sees either all of these entries or none.
  for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) unlist_leftover(*entry);
}

OutputDirectory::~OutputDirectory() { close(); }

Leftover& OutputDirectory::prepare_note(const std::string& path, bool directory) const {
  // A deque doesn't move its elements when it grows at the end, so the chain's pointers to earlier
  // notes stay valid.
  Leftover& note = created_->entries.emplace_back();
  note.path = system_form(path);
  note.directory = directory;
  return note;
}

// Dropping takes the last note, so each note must be settled before the next one is prepared.
void OutputDirectory::settle_note(Leftover& note, bool created) const {
  if (created)
    list_leftover(note);
  else
    created_->entries.pop_back();
}

OutputDirectory::OutputDirectory(OutputDirectory&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)), path_(std::move(other.path_)), created_(std::move(other.created_)) {}

OutputDirectory& OutputDirectory::operator=(OutputDirectory&& other) noexcept {
  if (this != &other) {
    // What this object held is closed before its handle is overwritten; the other is left with -1,
    // so one handle never has two owners.
    close();
    handle_ = std::exchange(other.handle_, -1);
    path_ = std::move(other.path_);
    created_ = std::move(other.created_);
  }
  return *this;
}

}  // namespace kivro::platform
