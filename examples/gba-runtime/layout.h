/* Memory layout shared by the start-up code, the services and the headless
   harness (tests/gba/harness), which reads the output log by its address, and
   the console's geometry and colours, which the screen tests read back. */
#ifndef KIVRO_GBA_LAYOUT_H
#define KIVRO_GBA_LAYOUT_H

#define ROM_BASE 0x08000000
#define ROM_LIMIT 0x0a000000 /* 32 MiB cartridge window */

/* Output log: a control block followed by the program's text. */
#define LOG_BASE 0x02000000
#define LOG_MAGIC 0x474c564b /* "KVLG" */
#define LOG_MAGIC_OFFSET 0
#define LOG_STATE_OFFSET 4   /* LOG_RUNNING, LOG_EXITED or LOG_FAILED */
#define LOG_STATUS_OFFSET 8  /* exit status */
#define LOG_DETAIL_OFFSET 12 /* failure detail: the slot of an unknown service */
#define LOG_LENGTH_OFFSET 16 /* bytes of text written, including any that did not fit */
#define LOG_BOOTS_OFFSET 20  /* start-ups counted since power-on */
#define LOG_TEXT_OFFSET 32
#define LOG_TEXT_CAPACITY 0x7fe0
#define LOG_RUNNING 0
#define LOG_EXITED 1
#define LOG_FAILED 2

/* VM data area: r9 points at its base. */
#define VM_BASE 0x02008000
#define VM_SIZE 0x38000 /* to the end of EWRAM */
#define VM_FRAME_TOP 0x20
#define VM_SERVICE_TABLE 0x100
#define VM_SERVICE_SLOTS 128
#define VM_FIRST_FRAME 0x10000 /* frame-top VM address until the program sets its own */
#define VM_ARGUMENTS 8         /* service argument n is the word at frame top + 8 + 4n */

/* Stacks in IWRAM (full descending). */
#define STACK_IRQ 0x03007fa0
#define STACK_SYSTEM 0x03007f00

/* Debug-print registers of the emulator core. */
#define DEBUG_STRING 0x04fff600
#define DEBUG_STRING_SIZE 0x100
#define DEBUG_FLAGS 0x04fff700
#define DEBUG_ENABLE 0x04fff780
#define DEBUG_ENABLE_KEY 0xc0de
#define DEBUG_ENABLED 0x1dea
#define DEBUG_SEND 0x100
#define DEBUG_LEVEL_ERROR 1
#define DEBUG_LEVEL_INFO 3  /* program output */
#define DEBUG_LEVEL_DEBUG 4 /* runtime notes: start-up, exit */

#define START_MESSAGE "kivro runtime: start"

/* Screen console: 29 columns and 19 rows of 8x8 character cells inside a
   4-pixel margin of the 240x160 screen, on background 0 of video mode 0
   (16-colour tiles). Cell (row, column) has its top left pixel at
   (CONSOLE_MARGIN + 8 * column, CONSOLE_MARGIN + 8 * row). Colours are GBA
   colour words: 5 bits each of red, green and blue, red lowest. */
#define SCREEN_WIDTH 240
#define SCREEN_HEIGHT 160
#define CELL_SIZE 8
#define CONSOLE_MARGIN 4
#define CONSOLE_COLUMNS ((SCREEN_WIDTH - 2 * CONSOLE_MARGIN) / CELL_SIZE)
#define CONSOLE_ROWS ((SCREEN_HEIGHT - 2 * CONSOLE_MARGIN) / CELL_SIZE)
#define CONSOLE_TAB 4 /* tab stops every 4 columns */
#define CONSOLE_BACKGROUND 0x2c82 /* dark blue: red 2, green 4, blue 11 */
#define CONSOLE_TEXT 0x6bbe       /* warm white: red 30, green 29, blue 26 */

/* Disk image records. */
#define RECORD_SIZE 32
#define RECORD_NAME_SIZE 15
#define RECORD_FLAGS 15
#define RECORD_OFFSET 16
#define RECORD_LENGTH 20
#define FLAG_DIRECTORY 0x80
#define FLAG_LABEL 0x40
#define DISK_ALIGNMENT 4096

#endif
