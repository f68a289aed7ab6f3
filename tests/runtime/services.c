/* C bodies of the test runtime's services (slots in layout.h). Each is entered
   from its trampoline in start.S with the VM data area base (r9) as argument;
   output goes straight to file descriptor 1 through Linux system calls. */
#include <stdint.h>

#include "format.h"
#include "layout.h"

enum { SYS_EXIT_GROUP = 248, SYS_WRITE = 4 };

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

void kivro_unassigned(uint8_t* vm, int slot) {
  (void)vm;
  char text[40] = "unassigned service ";
  int n = 19;
  n += kivro_format_int(slot, text + n);
  text[n++] = '\n';
  write_out(2, text, n);
  kivro_exit(STATUS_UNASSIGNED_SERVICE);
}
