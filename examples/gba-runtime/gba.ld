/* Example GBA runtime: code and constants in the cartridge ROM, data and
   stacks in IWRAM. The log and the VM data area live at fixed EWRAM
   addresses (layout.h) outside every section. __rom_end marks the end of the
   ROM image, where the zero fill before the disk image begins. */
OUTPUT_FORMAT("elf32-littlearm")
OUTPUT_ARCH(arm)
ENTRY(_start)

MEMORY {
  rom   (rx)  : ORIGIN = 0x08000000, LENGTH = 32M
  iwram (rwx) : ORIGIN = 0x03000000, LENGTH = 0x7e00
}

SECTIONS {
  .header : { KEEP(*(.header)) } > rom
  .text : {
    *(.text .text.*)
    *(.glue_7 .glue_7t .vfp11_veneer .v4_bx)
  } > rom
  .rodata : {
    *(.rodata .rodata.*)
    . = ALIGN(4);
    __services_start = .;
    KEEP(*(.services))
    __services_end = .;
  } > rom
  .ARM.exidx : { *(.ARM.exidx* .gnu.linkonce.armexidx.*) } > rom

  .data : ALIGN(4) {
    __data_start = .;
    *(.data .data.*)
    . = ALIGN(4);
    __data_end = .;
  } > iwram AT > rom
  __data_load = LOADADDR(.data);

  /* The last word of the ROM image, so that the image's length is known
     even when .data is empty. */
  .rom_end : ALIGN(4) {
    LONG(0x4f52564b)
    __rom_end = .;
  } > rom

  .bss (NOLOAD) : ALIGN(4) {
    __bss_start = .;
    *(.bss .bss.* COMMON)
    . = ALIGN(4);
    __bss_end = .;
  } > iwram

  /DISCARD/ : { *(.comment .note.* .ARM.attributes) }
}
