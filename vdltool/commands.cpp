#include "commands.h"

#include <cstdio>
#include <new>
#include <optional>

#include "cartridge.h"
#include "console.h"
#include "extract.h"
#include "image.h"
#include "system.h"

namespace kivro::vdltool {

namespace {

// The input file and the image found in it.
struct Loaded {
  sys::FileBytes file;
  std::optional<FoundImage> found;
  // A file that doesn't begin with a disk image is taken as a cartridge.
  bool cartridge() const { return !found || found->base != 0; }
  std::span<const uint8_t> image() const { return file.bytes().subspan(found->base); }
};

std::optional<Loaded> load(const std::string& path) {
  Loaded loaded;
  switch (sys::read_file(path, kMaxInputSize, loaded.file)) {
    case sys::ReadStatus::ok:
      break;
    case sys::ReadStatus::cannot_open:
      say(&msg::kCannotOpenInput, path.c_str());
      return std::nullopt;
    case sys::ReadStatus::cannot_read:
      say(&msg::kCannotRead, path.c_str());
      return std::nullopt;
    case sys::ReadStatus::too_large:
      say(&msg::kInputTooLarge, path.c_str());
      return std::nullopt;
    case sys::ReadStatus::no_memory:
      say(&msg::kOutOfMemory);
      return std::nullopt;
  }
  loaded.found = find_image(loaded.file.bytes());
  return loaded;
}

// A file without a disk image can't be listed or extracted.
bool say_if_no_image(const Loaded& loaded, const std::string& path) {
  if (loaded.found) return false;
  say(&msg::kNoImage, path.c_str());
  return true;
}

void say_image_offset(const Loaded& loaded) {
  if (loaded.found && loaded.found->base != 0) say(&msg::kImageAt, loaded.found->base);
}

// What check and list count in a cartridge's findings.
struct Tally {
  size_t errors = 0;
  unsigned hardware = 0;  // only a real console refuses these (errors with --hardware)
  unsigned warnings = 0;
};

// Prints the findings on a cartridge (nothing for a vdl.pak) and counts them.
Tally say_cartridge_findings(const Loaded& loaded, bool hardware) {
  Tally tally;
  if (!loaded.cartridge()) return tally;
  for (const Finding& f : check_cartridge(loaded.file.bytes(), loaded.found ? &*loaded.found : nullptr)) {
    const FindingInfo& info = finding_info(f.kind);
    // Every finding message takes unsigned values; those it doesn't print are ignored.
    say(info.message, f.at, f.values[0], f.values[1], f.values[2]);
    if (info.severity == Severity::error || (info.severity == Severity::hardware && hardware))
      ++tally.errors;
    else if (info.severity == Severity::hardware)
      ++tally.hardware;
    else
      ++tally.warnings;
  }
  return tally;
}

// Prints the problems of the disk image (only the fatal ones when
// `fatal_only`), at most kMaxShownProblems of them; returns how many there were.
size_t say_problems(const Loaded& loaded, bool fatal_only) {
  if (!loaded.found) return 0;
  const Contents& contents = loaded.found->contents;
  size_t count = 0;
  for (const Problem& p : contents.problems) {
    const ProblemInfo& info = problem_info(p.kind);
    if (fatal_only && !info.fatal) continue;
    if (++count > kMaxShownProblems) continue;
    std::string path = printable(record_path(loaded.image(), contents, p.directory, p.record));
    if (info.has_value)
      say(info.message, p.at, p.value, path.c_str());
    else
      say(info.message, p.at, path.c_str());
  }
  if (count > kMaxShownProblems) say(&msg::kMoreProblems, count - kMaxShownProblems);
  return count;
}

// The listing of a cartridge begins with what check says of the cartridge;
// its status stays that of reading the tree.
int list(const std::string& path) {
  std::optional<Loaded> loaded = load(path);
  if (!loaded || say_if_no_image(*loaded, path)) return 1;
  say_image_offset(*loaded);
  say_cartridge_findings(*loaded, false);
  const Contents& contents = loaded->found->contents;
  for (uint32_t i = 0; i < contents.entries.size(); ++i) {
    const Entry& e = contents.entries[i];
    say(&msg::kListLine, e.directory ? 'd' : '-', e.size, e.offset,
        printable(entry_path(loaded->image(), contents, i)).c_str());
  }
  return say_problems(*loaded, true) == 0 ? 0 : 1;
}

// Status 1 for an error: a finding that stops the cartridge everywhere, or
// any problem of the disk image; with `hardware` also for what only a real
// console refuses. Warnings never change the status.
int check(const std::string& path, bool hardware) {
  std::optional<Loaded> loaded = load(path);
  if (!loaded) return 1;
  say_image_offset(*loaded);
  Tally tally = say_cartridge_findings(*loaded, hardware);
  tally.errors += say_problems(*loaded, false);
  if (tally.hardware > 0) say(&msg::kHardwareSummary, tally.hardware);
  if (tally.warnings > 0) say(&msg::kWarningCount, tally.warnings);
  if (tally.errors > 0) {
    say(&msg::kProblemCount, tally.errors);
    return 1;
  }
  if (tally.hardware == 0 && tally.warnings == 0) say(&msg::kNoProblems);
  return 0;
}

int extract(const std::string& path, const std::string& dir, bool replace) {
  std::optional<Loaded> loaded = load(path);
  if (!loaded || say_if_no_image(*loaded, path)) return 1;
  if (loaded->found->contents.fatal) {
    say_problems(*loaded, true);
    say(&msg::kNotExtracted);
    return 1;
  }
  ExtractFailure failure;
  if (extract_tree(loaded->image(), loaded->found->contents, dir, replace, failure)) return 0;
  say(failure.message, failure.subject.c_str());
  return 1;
}

int dispatch(const std::vector<std::string>& args) {
  if (args.size() == 1 && args[0] == "--version") {
    say(&msg::kVersion, messages::kVersion);
    return 0;
  }
  for (const std::string& a : args) {
    if (a == "--") break;
    if (a == "--help" || a == "-h") {
      say(&msg::kUsage);
      return 0;
    }
  }
  // The command, then its operands; "--force" (extract only) and
  // "--hardware" (check only) anywhere after the command, "--" ends the options.
  std::vector<std::string> operands;
  bool replace = false, hardware = false, options = true;
  for (size_t i = 1; i < args.size(); ++i) {
    if (options && args[i] == "--") {
      options = false;
    } else if (options && args[i] == "--force" && args[0] == "extract") {
      replace = true;
    } else if (options && args[i] == "--hardware" && args[0] == "check") {
      hardware = true;
    } else if (options && args[i].size() > 1 && args[i][0] == '-') {
      operands.clear();  // an unknown option
      break;
    } else {
      operands.push_back(args[i]);
    }
  }
  std::string command = args.empty() ? "" : args[0];
  if (command == "list" && operands.size() == 1) return list(operands[0]);
  if (command == "check" && operands.size() == 1) return check(operands[0], hardware);
  if (command == "extract" && (operands.size() == 1 || operands.size() == 2))
    return extract(operands[0], operands.size() == 2 ? operands[1] : "Rom", replace);
  say(&msg::kBadArguments);
  return 1;
}

}  // namespace

int run(const std::vector<std::string>& args) {
  int status = 1;
  try {
    status = dispatch(args);
  } catch (const std::bad_alloc&) {
    say(&msg::kOutOfMemory);
  }
  std::fflush(stdout);
  return status;
}

}  // namespace kivro::vdltool
