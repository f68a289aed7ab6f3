/* Preloaded into a tool to make every fchmod fail, as on a file system that
   refuses to set permissions: the tool must then treat its output as one it
   can't create. */
#include <errno.h>
#include <sys/stat.h>

int fchmod(int fd, mode_t mode) {
  (void)fd;
  (void)mode;
  errno = EPERM;
  return -1;
}
