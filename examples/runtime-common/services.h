/* Service slots shared by both bundled runtimes: the qemu test runtime
   (tests/runtime) and the example GBA runtime (examples/gba-runtime). A
   program calls slot n with op 0x80 + n ("service n" in .kvs); argument k is
   the word at frame top + 8 + 4k. docs/services.md describes each service.
   Only #defines here: the runtimes' assembly start-up code includes it too. */
#ifndef KIVRO_RUNTIME_SERVICES_H
#define KIVRO_RUNTIME_SERVICES_H

#define SLOT_PRINT_INT 1    /* signed decimal and a line end; returns 0 */
#define SLOT_PRINT_FLOAT 2  /* six decimals (format.h) and a line end; returns 0 */
#define SLOT_PRINT_STRING 3 /* zero-terminated string at a VM address; returns its length */
#define SLOT_ADD 4          /* returns argument 0 + argument 1 */
#define SLOT_EXIT 5         /* ends the program with status argument 0 */
#define SLOT_PRINT_CHAR 6   /* the low byte of argument 0; returns 0 */
#define SLOT_FILE_SIZE 7    /* size of the file named at a VM address, or -1 */
#define SLOT_FILE_READ 8    /* path, destination, file offset, count; bytes copied, or -1 */
#define SLOT_PRINT_PAIR 13  /* arguments 0 and 1, a space between, and a line end; returns 0 */

#endif
