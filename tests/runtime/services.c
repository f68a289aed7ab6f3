/* C bodies of the test runtime's services (slots in layout.h). Each is entered
   from its trampoline in start.S with the VM data area base (r9) as argument;
   output goes straight to file descriptor 1 and files are read through Linux
   system calls. */
#include <stdint.h>

#include "format.h"
#include "layout.h"

enum {
  SYS_READ = 3,
  SYS_WRITE = 4,
  SYS_OPEN = 5,
  SYS_CLOSE = 6,
  SYS_LSEEK = 19,
  SYS_FSTAT64 = 197,
  SYS_EXIT_GROUP = 248,
};
enum { SEEK_FROM_START = 0, SEEK_FROM_END = 2, STAT64_MODE = 16, MODE_TYPE = 0170000, MODE_REGULAR = 0100000 };

static long system_call(long number, long a, long b, long c) {
  register long r0 __asm__("r0") = a;
  register long r1 __asm__("r1") = b;
  register long r2 __asm__("r2") = c;
  register long r7 __asm__("r7") = number;
  __asm__ volatile("svc #0" : "+r"(r0) : "r"(r1), "r"(r2), "r"(r7) : "memory");
  return r0;
}

static void write_out(int fd, const char* text, int length) {
  while (length > 0) {
    long written = system_call(SYS_WRITE, fd, (long)text, length);
    if (written <= 0) return;
    text += written;
    length -= (int)written;
  }
}

void kivro_exit(int status) __attribute__((noreturn));
void kivro_exit(int status) {
  for (;;) system_call(SYS_EXIT_GROUP, status & 0xff, 0, 0);
}

static uint32_t argument(uint8_t* vm, int n) {
  uint8_t* frame_top = *(uint8_t**)(vm + VM_FRAME_TOP);
  return *(uint32_t*)(frame_top + VM_ARGUMENTS + 4 * n);
}

int32_t kivro_print_int(uint8_t* vm) {
  char text[16];
  int n = kivro_format_int((int32_t)argument(vm, 0), text);
  text[n++] = '\n';
  write_out(1, text, n);
  return 0;
}

int32_t kivro_print_float(uint8_t* vm) {
  char text[40];
  int n = kivro_format_float(argument(vm, 0), text);
  text[n++] = '\n';
  write_out(1, text, n);
  return 0;
}

int32_t kivro_print_string(uint8_t* vm) {
  /* A string pushed by OP_PUSH_STRING lies in the code, below the VM data
     area: its VM address wraps around. */
  const char* text = (const char*)((uintptr_t)vm + argument(vm, 0));
  int n = 0;
  while (text[n]) ++n;
  write_out(1, text, n);
  return n;
}

int32_t kivro_print_char(uint8_t* vm) {
  char c = (char)argument(vm, 0);
  write_out(1, &c, 1);
  return 0;
}

int32_t kivro_add(uint8_t* vm) { return (int32_t)(argument(vm, 0) + argument(vm, 1)); }

int32_t kivro_exit_service(uint8_t* vm) { kivro_exit((int)argument(vm, 0)); }

int32_t kivro_print_pair(uint8_t* vm) {
  char text[32];
  int n = kivro_format_int((int32_t)argument(vm, 0), text);
  text[n++] = ' ';
  n += kivro_format_int((int32_t)argument(vm, 1), text + n);
  text[n++] = '\n';
  write_out(1, text, n);
  return 0;
}

/* Opens the regular file named by the string at VM address `path`, relative to
   the current directory, with "/" or "\" between the parts (leading ones are
   skipped, as on the GBA runtime whose paths start at the disk image's root).
   Returns the descriptor and the file's size, or -1. */
static int open_file(uint8_t* vm, uint32_t path, uint32_t* size) {
  const char* text = (const char*)((uintptr_t)vm + path);
  char name[256];
  unsigned n = 0;
  while (*text == '/' || *text == '\\') ++text;
  for (; text[n]; ++n) {
    if (n + 1 == sizeof name) return -1;
    name[n] = text[n] == '\\' ? '/' : text[n];
  }
  name[n] = 0;
  if (n == 0) return -1;
  long fd = system_call(SYS_OPEN, (long)name, 0, 0);
  if (fd < 0) return -1;
  uint32_t status[26] __attribute__((aligned(8)));  /* struct stat64 */
  if (system_call(SYS_FSTAT64, fd, (long)status, 0) < 0 ||
      (status[STAT64_MODE / 4] & MODE_TYPE) != MODE_REGULAR) {
    system_call(SYS_CLOSE, fd, 0, 0);
    return -1;
  }
  long end = system_call(SYS_LSEEK, fd, 0, SEEK_FROM_END);
  if (end < 0) {
    system_call(SYS_CLOSE, fd, 0, 0);
    return -1;
  }
  *size = (uint32_t)end;
  return (int)fd;
}

int32_t kivro_file_size(uint8_t* vm) {
  uint32_t size = 0;
  int fd = open_file(vm, argument(vm, 0), &size);
  if (fd < 0) return -1;
  system_call(SYS_CLOSE, fd, 0, 0);
  return (int32_t)size;
}

/* file_read(path, destination, file offset, count): copies up to count bytes
   from the file offset on to the VM address destination; returns the number
   copied (0 from the end of the file on), or -1 when there is no such file. */
int32_t kivro_file_read(uint8_t* vm) {
  uint32_t size = 0;
  int fd = open_file(vm, argument(vm, 0), &size);
  if (fd < 0) return -1;
  uint32_t from = argument(vm, 2);
  uint32_t count = argument(vm, 3);
  uint32_t copied = 0;
  if (from < size) {
    if (count > size - from) count = size - from;
    char* destination = (char*)((uintptr_t)vm + argument(vm, 1));
    if (system_call(SYS_LSEEK, fd, (long)from, SEEK_FROM_START) == (long)from)
      while (copied < count) {
        long got = system_call(SYS_READ, fd, (long)(destination + copied), (long)(count - copied));
        if (got <= 0) break;
        copied += (uint32_t)got;
      }
  }
  system_call(SYS_CLOSE, fd, 0, 0);
  return (int32_t)copied;
}

void kivro_unassigned(uint8_t* vm, int slot) {
  (void)vm;
  char text[40] = "unassigned service ";
  int n = 19;
  n += kivro_format_int(slot, text + n);
  text[n++] = '\n';
  write_out(2, text, n);
  kivro_exit(STATUS_UNASSIGNED_SERVICE);
}
