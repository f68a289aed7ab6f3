/* Services of the example GBA runtime: output to the screen, to the log in
   EWRAM and to the emulator's debug-print registers, exit, and reading files
   of the disk image that follows the runtime image in the cartridge. */
#include <stdint.h>

#include "font.h"
#include "format.h"
#include "layout.h"
#include "services.h"

#define REG8(a) (*(volatile uint8_t*)(a))
#define REG16(a) (*(volatile uint16_t*)(a))
#define REG32(a) (*(volatile uint32_t*)(a))
#define LOG_WORD(offset) REG32(LOG_BASE + (offset))

extern const uint32_t __services_start[], __services_end[];
extern const uint8_t __rom_end[];
extern void service_unknown(void);
void runtime_exit(int32_t status) __attribute__((noreturn));

static uint8_t* const vm = (uint8_t*)VM_BASE;
static int debug_enabled;
static char pending[DEBUG_STRING_SIZE];
static unsigned pending_length;
static unsigned boots_seen;

/* ------------------------------------------------------------ screen console */
/* Background 0 in video mode 0: glyph tiles from the start of video memory
   (tile k shows character 0x20 + k), a 32x32 map of character cells in screen
   block 31. The background is offset by the margin, so that the console's
   cells are map columns 0 to 28 of map rows console_top to console_top + 18,
   and the margin shows halves of blank map cells around them. The map rows
   form a ring: the console scrolls by moving the background's vertical offset
   one row down and clearing the rows that become the margins. */
#define REG_DISPLAY_CONTROL 0x04000000
#define REG_BG0_CONTROL 0x04000008
#define REG_BG0_X 0x04000010
#define REG_BG0_Y 0x04000012
#define DISPLAY_MODE0_BG0 0x0100
#define BG0_MAP_BLOCK 31
#define BG_PALETTE 0x05000000
#define VIDEO_RAM 0x06000000
#define TILE_BYTES 32 /* 8x8 pixels of 4 bits */
#define MAP_SIZE 32   /* cells a side */
#define MAP_BASE (VIDEO_RAM + BG0_MAP_BLOCK * 0x800)
#define TEXT_COLOUR_INDEX 1
#define OTHER_BYTE_TILE (FONT_GLYPHS - 1) /* the glyph for bytes outside 0x20 to 0x7e */

static unsigned console_row;    /* screen row of the cursor */
static unsigned console_column; /* its column; CONSOLE_COLUMNS when the row is full */
static unsigned console_top;    /* map row shown at the top of the screen */
static int line_pending;        /* a line end was written; the cursor moves on at the next character */

static void clear_map_row(unsigned map_row) {
  for (unsigned column = 0; column < MAP_SIZE; column += 2) REG32(MAP_BASE + (map_row * MAP_SIZE + column) * 2) = 0;
}

static void console_start(void) {
  for (unsigned glyph = 0; glyph < FONT_GLYPHS; ++glyph)
    for (unsigned y = 0; y < CELL_SIZE; ++y) {
      const char* row = font_sheet[glyph / FONT_BAND_GLYPHS * CELL_SIZE + y] + glyph % FONT_BAND_GLYPHS * CELL_SIZE;
      uint32_t pixels = 0; /* the leftmost pixel in the lowest 4 bits */
      for (unsigned x = 0; x < CELL_SIZE; ++x)
        if (row[x] == '#') pixels |= (uint32_t)TEXT_COLOUR_INDEX << (4 * x);
      REG32(VIDEO_RAM + glyph * TILE_BYTES + y * 4) = pixels;
    }
  for (unsigned row = 0; row < MAP_SIZE; ++row) clear_map_row(row); /* tile 0 is the space */
  REG16(BG_PALETTE) = CONSOLE_BACKGROUND;
  REG16(BG_PALETTE + 2 * TEXT_COLOUR_INDEX) = CONSOLE_TEXT;
  REG16(REG_BG0_CONTROL) = BG0_MAP_BLOCK << 8;
  REG16(REG_BG0_X) = (uint16_t)-CONSOLE_MARGIN;
  REG16(REG_BG0_Y) = (uint16_t)-CONSOLE_MARGIN;
  REG16(REG_DISPLAY_CONTROL) = DISPLAY_MODE0_BG0;
  console_row = console_column = console_top = 0;
  line_pending = 0;
}

static void console_line_feed(void) {
  console_column = 0;
  if (console_row + 1 < CONSOLE_ROWS) {
    ++console_row;
    return;
  }
  console_top = (console_top + 1) % MAP_SIZE;
  REG16(REG_BG0_Y) = (uint16_t)(console_top * CELL_SIZE - CONSOLE_MARGIN);
  clear_map_row((console_top + MAP_SIZE - 1) % MAP_SIZE); /* the row that left, now above the top */
  clear_map_row((console_top + CONSOLE_ROWS) % MAP_SIZE);  /* the row below the bottom */
}

static void console_cell(unsigned tile) {
  if (console_column == CONSOLE_COLUMNS) console_line_feed(); /* a full row wraps */
  unsigned map_row = (console_top + console_row) % MAP_SIZE;
  REG16(MAP_BASE + (map_row * MAP_SIZE + console_column) * 2) = (uint16_t)tile;
  ++console_column;
}

/* A line end moves the cursor only when more text follows, so that output
   ending with one keeps its last line at the bottom of a full screen. */
static void console_put(char c) {
  unsigned code = (uint8_t)c;
  if (line_pending) {
    line_pending = 0;
    console_line_feed();
  }
  if (code == '\n') {
    line_pending = 1;
  } else if (code == '\r') {
    console_column = 0;
  } else if (code == '\t') {
    do console_cell(0);
    while (console_column % CONSOLE_TAB && console_column < CONSOLE_COLUMNS);
  } else {
    console_cell(code >= FONT_FIRST_CHAR && code < FONT_FIRST_CHAR + OTHER_BYTE_TILE ? code - FONT_FIRST_CHAR
                                                                                    : OTHER_BYTE_TILE);
  }
}

/* ------------------------------------------------------------ debug print */

static void debug_send(const char* text, unsigned length, int level) {
  if (!debug_enabled) return;
  for (unsigned i = 0; i < length; ++i) REG8(DEBUG_STRING + i) = (uint8_t)text[i];
  REG8(DEBUG_STRING + length) = 0;
  REG16(DEBUG_FLAGS) = (uint16_t)(DEBUG_SEND | level);
}

static void debug_note(const char* text, int level) {
  unsigned length = 0;
  while (text[length] && length < DEBUG_STRING_SIZE - 1) ++length;
  debug_send(text, length, level);
}

/* Program output goes out a line at a time (or when the buffer is full). */
static void flush_output(void) {
  if (pending_length) debug_send(pending, pending_length, DEBUG_LEVEL_INFO);
  pending_length = 0;
}

static void put_char(char c) {
  uint32_t length = LOG_WORD(LOG_LENGTH_OFFSET);
  if (length < LOG_TEXT_CAPACITY) REG8(LOG_BASE + LOG_TEXT_OFFSET + length) = (uint8_t)c;
  LOG_WORD(LOG_LENGTH_OFFSET) = length + 1;
  console_put(c);
  pending[pending_length++] = c;
  if (c == '\n' || pending_length == DEBUG_STRING_SIZE - 1) flush_output();
}

static void put_line(const char* text, int length) {
  for (int i = 0; i < length; ++i) put_char(text[i]);
  put_char('\n');
}

/* Sends "prefix<number>" as a note on the debug channel. */
static void note_with_number(const char* prefix, int32_t number, int level) {
  char text[64];
  unsigned n = 0;
  while (*prefix && n < 40) text[n++] = *prefix++;
  n += (unsigned)kivro_format_int(number, text + n);
  text[n] = 0;
  debug_note(text, level);
}

/* ------------------------------------------------------------ start and end */

void runtime_start(void) {
  /* The log block survives a restart (nothing but this code writes it), so a
     second start-up shows in its boot count as well as on the debug channel. */
  if (LOG_WORD(LOG_MAGIC_OFFSET) != LOG_MAGIC) boots_seen = 0;
  else boots_seen = LOG_WORD(LOG_BOOTS_OFFSET);
  LOG_WORD(LOG_MAGIC_OFFSET) = LOG_MAGIC;
  LOG_WORD(LOG_STATE_OFFSET) = LOG_RUNNING;
  LOG_WORD(LOG_STATUS_OFFSET) = 0;
  LOG_WORD(LOG_DETAIL_OFFSET) = 0;
  LOG_WORD(LOG_LENGTH_OFFSET) = 0;
  LOG_WORD(LOG_BOOTS_OFFSET) = boots_seen + 1;

  REG16(DEBUG_ENABLE) = DEBUG_ENABLE_KEY;
  debug_enabled = REG16(DEBUG_ENABLE) == DEBUG_ENABLED;
  debug_note(START_MESSAGE, DEBUG_LEVEL_DEBUG);
  console_start();

  uint32_t* table = (uint32_t*)(vm + VM_SERVICE_TABLE);
  for (int slot = 0; slot < VM_SERVICE_SLOTS; ++slot) table[slot] = (uint32_t)service_unknown;
  for (const uint32_t* row = __services_start; row < __services_end; row += 2) table[row[0]] = row[1];
  *(uint32_t*)(vm + VM_FRAME_TOP) = (uint32_t)(vm + VM_FIRST_FRAME);
}

static void halt(void) __attribute__((noreturn));
static void halt(void) {
  for (;;) __asm__ volatile("" ::: "memory");
}

void runtime_exit(int32_t status) {
  flush_output();
  LOG_WORD(LOG_STATUS_OFFSET) = (uint32_t)status;
  LOG_WORD(LOG_STATE_OFFSET) = LOG_EXITED;
  note_with_number("kivro runtime: exit ", status, DEBUG_LEVEL_DEBUG);
  halt();
}

void runtime_unknown_service(int32_t slot, uint32_t call_address) {
  (void)call_address;
  flush_output();
  LOG_WORD(LOG_DETAIL_OFFSET) = (uint32_t)slot;
  LOG_WORD(LOG_STATE_OFFSET) = LOG_FAILED;
  note_with_number("kivro runtime: unknown service ", slot, DEBUG_LEVEL_ERROR);
  halt();
}

/* ------------------------------------------------------------ disk image */

/* The disk image starts at the first multiple of 4096 at or after the end of
   the runtime image; offsets in it count from its first byte. */
static const uint8_t* disk_base(void) {
  uint32_t end = (uint32_t)__rom_end - ROM_BASE;
  return (const uint8_t*)(ROM_BASE + ((end + DISK_ALIGNMENT - 1) & ~(uint32_t)(DISK_ALIGNMENT - 1)));
}

static uint32_t read_le32(const uint8_t* p) {
  return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

/* Whether an offset and length stay inside the cartridge window. */
static int in_rom(const uint8_t* base, uint32_t offset, uint32_t length) {
  uint32_t start = (uint32_t)base - ROM_BASE;
  uint32_t room = ROM_LIMIT - ROM_BASE;
  return offset <= room - start && length <= room - start - offset;
}

static int name_matches(const uint8_t* record, const char* name, unsigned length) {
  if (length == 0 || length > RECORD_NAME_SIZE) return 0;
  for (unsigned i = 0; i < length; ++i)
    if (record[i] != (uint8_t)name[i]) return 0;
  return length == RECORD_NAME_SIZE || record[length] == 0;
}

/* Walks the directory blocks along a path whose parts are separated by "/"
   or "\"; returns the file's record, or 0 when there is none. */
static const uint8_t* find_file(const char* path) {
  const uint8_t* disk = disk_base();
  static const char label[] = "Vandrel 1.0";
  if (!in_rom(disk, 0, RECORD_SIZE) || !(disk[RECORD_FLAGS] & FLAG_LABEL)) return 0;
  for (unsigned i = 0; i < sizeof label; ++i)
    if (disk[i] != (uint8_t)label[i]) return 0;

  uint32_t block = 0;
  for (;;) {
    while (*path == '/' || *path == '\\') ++path;
    unsigned length = 0;
    while (path[length] && path[length] != '/' && path[length] != '\\') ++length;
    if (length == 0) return 0;
    int last = path[length] == 0;
    const uint8_t* found = 0;
    for (uint32_t at = block;; at += RECORD_SIZE) {
      if (!in_rom(disk, at, RECORD_SIZE)) return 0;
      const uint8_t* record = disk + at;
      if (record[0] == 0) break; /* terminator */
      if (!(record[RECORD_FLAGS] & FLAG_LABEL) && name_matches(record, path, length)) {
        found = record;
        break;
      }
    }
    if (!found) return 0;
    uint8_t flags = found[RECORD_FLAGS];
    if (last) return flags == 0 ? found : 0;
    if (!(flags & FLAG_DIRECTORY)) return 0;
    block = read_le32(found + RECORD_OFFSET);
    path += length;
  }
}

/* The machine address of a VM address, as a C string. */
static const char* vm_text(uint32_t address) { return (const char*)(vm + address); }

/* ------------------------------------------------------------ services */
/* Each takes the address of its argument words (frame top + 8). */

int32_t svc_print_int(const uint32_t* args) {
  char text[12];
  put_line(text, kivro_format_int((int32_t)args[0], text));
  return 0;
}

int32_t svc_print_float(const uint32_t* args) {
  char text[32];
  put_line(text, kivro_format_float(args[0], text));
  return 0;
}

int32_t svc_print_string(const uint32_t* args) {
  const char* text = vm_text(args[0]);
  int32_t length = 0;
  while (text[length]) put_char(text[length++]);
  return length;
}

int32_t svc_add(const uint32_t* args) { return (int32_t)(args[0] + args[1]); }

int32_t svc_exit(const uint32_t* args) { runtime_exit((int32_t)args[0]); }

int32_t svc_print_char(const uint32_t* args) {
  put_char((char)args[0]);
  return 0;
}

int32_t svc_print_pair(const uint32_t* args) {
  char text[24];
  int length = kivro_format_int((int32_t)args[0], text);
  text[length++] = ' ';
  length += kivro_format_int((int32_t)args[1], text + length);
  put_line(text, length);
  return 0;
}

int32_t svc_file_size(const uint32_t* args) {
  const uint8_t* record = find_file(vm_text(args[0]));
  return record ? (int32_t)read_le32(record + RECORD_LENGTH) : -1;
}

/* file_read(path, destination, file offset, count): copies up to count bytes
   from the file offset on; returns the number copied, or -1 when there is no
   such file or its data lie outside the cartridge. */
int32_t svc_file_read(const uint32_t* args) {
  const uint8_t* record = find_file(vm_text(args[0]));
  if (!record) return -1;
  const uint8_t* disk = disk_base();
  uint32_t offset = read_le32(record + RECORD_OFFSET);
  uint32_t size = read_le32(record + RECORD_LENGTH);
  if (!in_rom(disk, offset, size)) return -1;
  uint32_t from = args[2];
  uint32_t count = args[3];
  if (from >= size) return 0;
  if (count > size - from) count = size - from;
  uint8_t* destination = vm + args[1];
  const uint8_t* source = disk + offset + from;
  for (uint32_t i = 0; i < count; ++i) destination[i] = source[i];
  return (int32_t)count;
}
