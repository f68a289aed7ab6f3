@ Cartridge header, start-up code, service wrappers and memcpy of the
@ example GBA runtime. ARM state throughout.
#include "layout.h"
#include "services.h"

	.syntax unified
	.arm

@ ---------------------------------------------------------------- header
@ The complement check byte at 0xbd is left zero here: header-check.sh
@ computes it from bytes 0xa0 to 0xbc when the runtime image is built.

	.section .header, "ax"
	.global _start
_start:
	b	reset
	.fill	156, 1, 0		@ logo: left zero, the core boots without it when it skips the BIOS
	.ascii	"KIVRO"			@ title, 12 bytes
	.fill	7, 1, 0
	.ascii	"KVRE"			@ game code
	.ascii	"01"			@ maker code
	.byte	0x96			@ fixed value
	.byte	0			@ main unit
	.byte	0			@ device type
	.fill	7, 1, 0			@ reserved
	.byte	0			@ software version
	.byte	0			@ complement check, written by header-check.sh
	.byte	0, 0			@ reserved

@ ---------------------------------------------------------------- start-up
	.text
	.align	2
@ The code right behind the header begins with a branch: emulators that look
@ there for the start of a multiboot image (a program loaded into EWRAM
@ rather than run from the cartridge) then see a cartridge.
reset:
	b	1f
1:	msr	cpsr_c, #0xd2		@ IRQ mode, interrupts off
	ldr	sp, =STACK_IRQ
	msr	cpsr_c, #0xdf		@ system mode, interrupts off
	ldr	sp, =STACK_SYSTEM

	ldr	r0, =__data_start	@ copy initialised data to IWRAM
	ldr	r1, =__data_load
	ldr	r2, =__data_end
	sub	r2, r2, r0
	bl	memcpy
	ldr	r0, =__bss_start
	ldr	r1, =__bss_end
	bl	clear_words
	ldr	r0, =VM_BASE		@ globals start at zero
	ldr	r1, =VM_BASE + VM_SIZE
	bl	clear_words

	bl	runtime_start		@ log, debug output, service table, frame top
	ldr	r9, =VM_BASE
	ldr	r10, [r9, #VM_FRAME_TOP]
	sub	r11, r10, r9
	bl	main
	bl	runtime_exit		@ main returned: its result in r0 is the status

@ clear_words(r0 = first word, r1 = end): zero-fills whole words.
clear_words:
	mov	r2, #0
1:	cmp	r0, r1
	strlo	r2, [r0], #4
	blo	1b
	bx	lr

@ ---------------------------------------------------------------- services
@ A service is entered by "mov lr,pc; ldr pc,[r9,#0x100+4n]". Its wrapper
@ keeps r1 to r11 and sp, aligns the stack for the C code, passes the
@ address of the argument words (frame top + 8) and returns the result in r0.

	.macro service slot, name
	.pushsection .services, "a"
	.word	\slot, service_\name
	.popsection
service_\name:
	mov	r12, sp
	bic	sp, sp, #7
	stmfd	sp!, {r0-r3, r12, lr}
	ldr	r0, [r9, #VM_FRAME_TOP]
	add	r0, r0, #VM_ARGUMENTS
	bl	svc_\name
	add	sp, sp, #4
	ldmfd	sp!, {r1-r3, r12, lr}
	mov	sp, r12
	bx	lr
	.endm

	service SLOT_PRINT_INT, print_int
	service SLOT_PRINT_FLOAT, print_float
	service SLOT_PRINT_STRING, print_string
	service SLOT_ADD, add
	service SLOT_EXIT, exit
	service SLOT_PRINT_CHAR, print_char
	service SLOT_FILE_SIZE, file_size
	service SLOT_FILE_READ, file_read
	service SLOT_PRINT_PAIR, print_pair

@ Every other slot: report the slot number, read from the "ldr pc,[r9,#off]"
@ just before the return address, and stop.
	.global service_unknown
service_unknown:
	ldr	r1, [lr, #-4]
	ldr	r2, =0xfffff000
	and	r2, r1, r2
	ldr	r3, =0xe599f000		@ ldr pc,[r9,#imm12]
	cmp	r2, r3
	moveq	r0, r1, lsl #20
	moveq	r0, r0, lsr #20
	subeq	r0, r0, #VM_SERVICE_TABLE
	moveq	r0, r0, asr #2
	mvnne	r0, #0			@ called some other way: slot unknown
	sub	r1, lr, #4
	bic	sp, sp, #7
	bl	runtime_unknown_service	@ does not return

@ ---------------------------------------------------------------- memcpy
@ memcpy(r0 destination, r1 source, r2 count): returns the destination and
@ keeps r4 to r11. Word copies when both addresses are word aligned.
	.global memcpy
	.type	memcpy, %function
memcpy:
	mov	r12, r0
	orr	r3, r0, r1
	tst	r3, #3
	bne	2f
1:	subs	r2, r2, #4
	ldrhs	r3, [r1], #4
	strhs	r3, [r12], #4
	bhs	1b
	add	r2, r2, #4
2:	subs	r2, r2, #1
	ldrbhs	r3, [r1], #1
	strbhs	r3, [r12], #1
	bhs	2b
	bx	lr
	.size	memcpy, . - memcpy

	.ltorg
