// Creating a tree of directories and files below a directory the user named,
// from names that come from elsewhere (an image): nothing is ever written
// outside it. Entries are created inside an open directory, never through a
// link (or on Windows any reparse point, a junction too) that stands in it,
// and only under names the system keeps as they are.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace kivro::platform {

// Whether `name` names one entry of a directory, as it is, on this system.
// Everywhere: not empty, not "." or "..", no "/" and no zero byte. On
// Windows also: bytes the ANSI code page reads as characters, none of them a
// control character or one of \ : * ? " < > |, no "." or space at the end
// (Windows would drop it), and no device name (CON, PRN, AUX, NUL, COM1-9,
// LPT1-9, with or without an extension, in any case).
bool is_plain_entry_name(std::string_view name);

// The part of that which differs between systems: whether the system keeps
// `name` (already neither empty, "." nor "..", free of "/" and zero bytes) as it is.
bool system_keeps_name(std::string_view name);

struct CreatedEntries;
struct Leftover;

// An open directory in which entries are created. While any of the
// directories opened from one open_or_create (it and its subdirectories)
// is open, an interrupted run (see guard_outputs) removes every directory
// and file created through them and whatever temporary file is being
// written, newest first, so that an interrupted extraction leaves the tree
// as it found it (but for a file already replaced, which stays complete).
// Once they are all closed, what they created stays.
class OutputDirectory {
 public:
  enum class Write {
    ok,
    exists,         // something stands under the name and replacing was not asked for
    cannot_create,  // the file could not be created or put in place
    cannot_write,   // writing its bytes failed (a full disk)
  };

  OutputDirectory() = default;
  ~OutputDirectory();
  OutputDirectory(OutputDirectory&& other) noexcept;
  OutputDirectory& operator=(OutputDirectory&& other) noexcept;

  // Opens the directory `path`, creating it (not its parents) when it is
  // missing. A link is followed here: the user named it.
  static bool open_or_create(const std::string& path, OutputDirectory& out);

  // The subdirectory `name` (a plain entry name), created when it is
  // missing. A link, a reparse point, a file or anything else standing there
  // fails: nothing is written through it.
  bool subdirectory(const std::string& name, OutputDirectory& out) const;

  // Writes the file `name` (a plain entry name) with `data`: into a new
  // hidden temporary file beside it, then renamed to `name`, over what stands
  // there when `replace` is set (a link is replaced, never followed), and
  // only when nothing does otherwise. A failure removes the temporary file.
  Write write_file(const std::string& name, std::span<const uint8_t> data, bool replace) const;

 private:
  void close();

  // The entry at `path` for the interrupt's list, made before the entry is
  // (listing it then needs no memory); listed when the entry was created,
  // else dropped.
  Leftover& prepare_note(const std::string& path, bool directory) const;
  void settle_note(Leftover& note, bool created) const;

  intptr_t handle_ = -1;  // a directory descriptor, or a HANDLE held open on Windows
  std::string path_;      // the directory's path
  std::shared_ptr<CreatedEntries> created_;  // shared by the whole tree
};

}  // namespace kivro::platform
