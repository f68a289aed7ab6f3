/* Runs a program with some system calls refused, as on a file system that
   refuses them:
     refusing_launcher fchmod PROGRAM [ARGUMENT...]
       every change of file permissions fails with EPERM (and unnamed files
       are refused as below, so that the tools take the path that sets them);
     refusing_launcher tmpfile PROGRAM [ARGUMENT...]
       opening an unnamed file (O_TMPFILE) fails with EOPNOTSUPP.
   A seccomp filter makes the system calls fail, so that it reaches static
   executables as well (a preloaded library would not). */
#define _GNU_SOURCE /* O_TMPFILE */
#include <errno.h>
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <stddef.h>
#include <stdio.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#if defined(__x86_64__)
#define KIVRO_AUDIT_ARCH AUDIT_ARCH_X86_64
#elif defined(__aarch64__)
#define KIVRO_AUDIT_ARCH AUDIT_ARCH_AARCH64
#else
#error "no seccomp architecture for this machine"
#endif

#define LOAD(field) BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, field))
#define ALLOW BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW)
#define FAIL(error) BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (error))
/* The call `nr` fails with `error`; the next instruction follows for any other. */
#define REFUSE(nr, error) BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, (nr), 0, 1), FAIL(error)
/* openat with O_TMPFILE in its flags (the low word of the third argument) fails;
   O_TMPFILE includes O_DIRECTORY, which alone is no reason. */
#define REFUSE_TMPFILE                                                 \
  BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_openat, 0, 3), LOAD(args[2]), \
      BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, O_TMPFILE & ~O_DIRECTORY, 0, 1), FAIL(EOPNOTSUPP)

int main(int argc, char** argv) {
  int fchmod_too = argc >= 3 && strcmp(argv[1], "fchmod") == 0;
  if (argc < 3 || (!fchmod_too && strcmp(argv[1], "tmpfile") != 0)) {
    fprintf(stderr, "usage: %s fchmod|tmpfile PROGRAM [ARGUMENT...]\n", argv[0]);
    return 2;
  }
  struct sock_filter filter[] = {
      LOAD(arch),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, KIVRO_AUDIT_ARCH, 1, 0),
      ALLOW,
      LOAD(nr),
      REFUSE_TMPFILE,
      LOAD(nr),
      REFUSE(__NR_fchmod, EPERM),
      REFUSE(__NR_fchmodat, EPERM),
#ifdef __NR_fchmodat2
      REFUSE(__NR_fchmodat2, EPERM),
#endif
#ifdef __NR_chmod
      REFUSE(__NR_chmod, EPERM),
#endif
      ALLOW,
  };
  /* Without fchmod: the filter ends after the O_TMPFILE test. */
  unsigned short length = sizeof filter / sizeof filter[0];
  if (!fchmod_too) {
    filter[9] = (struct sock_filter)ALLOW;
    length = 10;
  }
  struct sock_fprog program = {length, filter};
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) {
    perror("seccomp");
    return 2;
  }
  execv(argv[2], argv + 2);
  perror(argv[2]);
  return 2;
}
