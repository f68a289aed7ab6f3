/* Test runtime for translated programs, run as static ARM Linux executables
   under qemu-arm. Shared by the start-up code (start.S), the service bodies
   (services.c) and the reference interpreter of the execution tests, which
   must see the same VM data area.

   r9 points at a zeroed VM data area of VM_SIZE bytes. The frame-top word
   (VM 0x20) starts at VM_FIRST_FRAME, and r10/r11 name that frame until the
   program opens its own. Service slot n is the word at VM 0x100 + 4n.

   Services read argument n from the word at frame top + 8 + 4n (stored by
   OP_STORE_ARG with offset 8 + 4n), keep r1 to r11 and sp, and return their
   result in r0:

     slot  1  print_int     argument 0 as a signed decimal and "\n"; returns 0
     slot  2  print_float   argument 0 as a float (see format.h) and "\n"; returns 0
     slot  3  print_string  the zero-terminated string at VM address argument 0,
                            as it stands; returns its length
     slot  4  add           returns argument 0 + argument 1
     slot  5  exit          ends the program with status argument 0 (low 8 bits)
     slot 13  print_pair    arguments 0 and 1 as signed decimals, one space
                            between, and "\n"; returns 0 (OP_CALL_SERVICE_13
                            clears argument 0 before the call)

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

#define SLOT_PRINT_INT 1
#define SLOT_PRINT_FLOAT 2
#define SLOT_PRINT_STRING 3
#define SLOT_ADD 4
#define SLOT_EXIT 5
#define SLOT_PRINT_PAIR 13

#define STATUS_UNASSIGNED_SERVICE 126

#endif
