// Helpers shared by the POSIX implementation files of the platform
// interface: files written without a name and named when complete.
#pragma once

#include <string>

namespace kivro::platform {

// A new file, open for writing, with no name in the directory `name` below
// `dir_fd` (O_TMPFILE: a killed run leaves nothing of it), permissions as
// for a new file; -1 where the system or file system refuses such files or
// could not name it later.
int open_unnamed(int dir_fd, const char* name);

// Gives the unnamed file `fd` the name `name` below `dir_fd`; fails when
// something stands there.
bool link_unnamed(int fd, int dir_fd, const char* name);

}  // namespace kivro::platform
