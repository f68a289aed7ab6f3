/* Test runtime for translated programs, run as static ARM Linux executables
   under qemu-arm. Shared by the start-up code (start.S), the service bodies
   (services.c) and the reference interpreter of the execution tests, which
   must see the same VM data area.

   r9 points at a zeroed VM data area of VM_SIZE bytes. The frame-top word
   (VM 0x20) starts at VM_FIRST_FRAME, and r10/r11 name that frame until the
   program opens its own. Service slot n is the word at VM 0x100 + 4n.

   Services read argument n from the word at frame top + 8 + 4n (stored by
   OP_STORE_ARG with offset 8 + 4n), keep r1 to r11 and sp, and return their
   result in r0. The slots are those of every bundled runtime
   (examples/runtime-common/services.h, described in docs/services.md). The
   file services open the path relative to the directory the program runs in
   (run-program.sh --rom DIR).

   Any other slot prints "unassigned service N" to stderr and exits with
   status 126. A program whose main code returns exits with status 0. */
#ifndef KIVRO_TEST_RUNTIME_LAYOUT_H
#define KIVRO_TEST_RUNTIME_LAYOUT_H

#define VM_SIZE 0x40000
#define VM_FRAME_TOP 0x20
#define VM_SERVICE_TABLE 0x100
#define VM_SERVICE_SLOTS 128
#define VM_FIRST_FRAME 0x10000
#define VM_ARGUMENTS 8

#include "services.h"

#define STATUS_UNASSIGNED_SERVICE 126

#endif
