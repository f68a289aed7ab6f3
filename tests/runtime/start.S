/* Start-up code, service trampolines and memcpy of the test runtime (see
   layout.h for the VM data area and the service slots). */
#include "layout.h"

	.syntax	unified
	.arm
	.text

/* _start: r9 := zeroed VM data area, service table filled, frame top at
   VM_FIRST_FRAME (r10/r11 name it), then main. sp is the stack that the
   loader set up. A main that returns ends the program with status 0. */
	.global	_start
	.align	2
_start:
	ldr	r9, =kivro_vm
	mov	r0, r9
	ldr	r1, =VM_SIZE
	mov	r2, #0
1:	str	r2, [r0], #4
	subs	r1, r1, #4
	bne	1b

	add	r0, r9, #VM_SERVICE_TABLE
	adr	r1, kivro_unassigned_stubs
	mov	r2, #VM_SERVICE_SLOTS
2:	str	r1, [r0], #4
	add	r1, r1, #8
	subs	r2, r2, #1
	bne	2b

	adr	r0, kivro_assigned_slots
3:	ldmia	r0!, {r1, r2}
	cmp	r2, #0
	strne	r2, [r9, r1]
	bne	3b

	ldr	r0, =VM_FIRST_FRAME
	add	r10, r0, r9
	str	r10, [r9, #VM_FRAME_TOP]
	sub	r11, r10, r9
	bl	main
	mov	r0, #0
	bl	kivro_exit

/* Pairs (table offset, entry); a zero entry ends the list. */
	.align	2
kivro_assigned_slots:
	.word	VM_SERVICE_TABLE + 4 * SLOT_PRINT_INT, kivro_service_print_int
	.word	VM_SERVICE_TABLE + 4 * SLOT_PRINT_FLOAT, kivro_service_print_float
	.word	VM_SERVICE_TABLE + 4 * SLOT_PRINT_STRING, kivro_service_print_string
	.word	VM_SERVICE_TABLE + 4 * SLOT_ADD, kivro_service_add
	.word	VM_SERVICE_TABLE + 4 * SLOT_EXIT, kivro_service_exit_service
	.word	VM_SERVICE_TABLE + 4 * SLOT_PRINT_CHAR, kivro_service_print_char
	.word	VM_SERVICE_TABLE + 4 * SLOT_FILE_SIZE, kivro_service_file_size
	.word	VM_SERVICE_TABLE + 4 * SLOT_FILE_READ, kivro_service_file_read
	.word	VM_SERVICE_TABLE + 4 * SLOT_PRINT_PAIR, kivro_service_print_pair
	.word	0, 0
	.ltorg

/* A service entry: keeps r1 to r11 (the C body keeps r4 to r11 itself) and
   calls the body with r0 = r9 on an 8-byte aligned stack. r12 is scratch. */
	.macro	service name
	.align	2
kivro_service_\name:
	mov	r12, sp
	bic	sp, sp, #7
	stmfd	sp!, {r1-r4, r12, lr}
	mov	r0, r9
	bl	kivro_\name
	ldmfd	sp!, {r1-r4, r12, lr}
	mov	sp, r12
	bx	lr
	.endm

	service	print_int
	service	print_float
	service	print_string
	service	add
	service	exit_service
	service	print_char
	service	file_size
	service	file_read
	service	print_pair

/* One stub of two instructions per slot: r12 := slot number. */
	.align	2
kivro_unassigned_stubs:
	.set	slot, 0
	.rept	VM_SERVICE_SLOTS
	mov	r12, #slot
	b	kivro_unassigned_entry
	.set	slot, slot + 1
	.endr
kivro_unassigned_entry:
	bic	sp, sp, #7
	mov	r1, r12
	mov	r0, r9
	bl	kivro_unassigned

/* memcpy(r0 destination, r1 source, r2 count): returns the destination and
   changes only r1 to r3 and r12, as the library routine may. */
	.global	memcpy
	.align	2
memcpy:
	mov	r12, r0
4:	subs	r2, r2, #1
	ldrbge	r3, [r1], #1
	strbge	r3, [r12], #1
	bgt	4b
	bx	lr

	.bss
	.align	12
kivro_vm:
	.space	VM_SIZE
