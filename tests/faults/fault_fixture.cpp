/*
 * Sets up conditions under which a tool's file output fails: a process without root's rights and a
 * tmpfs with a chosen amount of room. names_in takes a snapshot of a directory, to compare before
 * and after a run.
 */
#include "fault_fixture.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <stdexcept>

namespace kivro::faults {

namespace {

constexpr const char* kSetpriv = "/usr/bin/setpriv";
constexpr size_t kDiskSize = 1 << 20;

}  // namespace

std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename());
  return names;
}

Workdir::Workdir() { fs::permissions(dir_.path(), fs::perms(0755)); }

void Workdir::file(const std::string& relative, const std::string& bytes) const {
  fs::create_directories((dir_ / relative).parent_path());
  test::write_file(dir_ / relative, bytes);
}

test::RunResult run_unprivileged(const std::string& program, const std::vector<std::string>& args,
                                 const fs::path& cwd) {
  // Root bypasses permission bits, so only root needs the switch; any other user runs the program
  // directly.
  if (geteuid() != 0) return test::run_program(program, args, cwd);
  // setpriv (util-linux) drops to nobody and its groups before running the tool.
  std::vector<std::string> command{"--reuid=65534", "--regid=65534", "--clear-groups", program};
  command.insert(command.end(), args.begin(), args.end());
  return test::run_program(kSetpriv, command, cwd);
}

SmallDisk::SmallDisk() {
  std::string options = "size=" + std::to_string(kDiskSize) + ",mode=0755";
  mounted_ = mount("tmpfs", dir_.path().c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
}

SmallDisk::~SmallDisk() {
  // This runs before dir_ is destroyed, so the path is no longer a mount point by then; MNT_DETACH
  // works even while a file there is open.
  if (mounted_) umount2(dir_.path().c_str(), MNT_DETACH);
}

void SmallDisk::fill_leaving(size_t room) const {
  std::string name = dir_ / "filler";
  int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) throw std::runtime_error("filler");
  static const char kPage[4096] = {};
  off_t written = 0;
  for (ssize_t n; (n = write(fd, kPage, sizeof kPage)) > 0;) written += n;
  // Shrinking the file gives the room back: 819200 bytes written with a room of 8192 leave 811008,
  // freeing two pages. Having written less than `room` counts as a failure.
  bool ok = written >= static_cast<off_t>(room) && ftruncate(fd, written - static_cast<off_t>(room)) == 0;
  close(fd);
  if (!ok) throw std::runtime_error("filler");
}

}  // namespace kivro::faults
