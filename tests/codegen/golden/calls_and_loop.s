	.text

	.align	2
	.global	main
main:
C10:
	ldr	r0,=0x1000
	add	r0,r0,r9
	str	r0,[r9,#0x20]
C14:
	mov	r0,#0x200
	add	r0,r0,r9
	mov	r2,#0x5
	add	r1,pc,#4
	bl	memcpy
	b	.L2
.L1:
	.word	0x6c6c6548
	.word	0x363b6f
.L2:
C1f:
	b	C36
	.ltorg

	.align	2
C23:
	stmfd	sp!,{lr}
	ldr	r0,[r9,#0x20]
	str	r10,[r0,#4]
	mov	r10,r0
	add	r0,r10,#0x10
	str	r0,[r9,#0x20]
	sub	r11,r10,r9
C28:
	ldr	r8,[r10,#0x8]
	ldr	r12,[r9,#0x20]
	str	r8,[r12,#0x0]
C2e:
	ldr	r8,[r10,#0xc]
	ldr	r12,[r9,#0x20]
	str	r8,[r12,#0x4]
C34:
	mov	lr,pc
	ldr	pc,[r9,#0x150]
	mov	r8,r0
C35:
	mov	r0,r8
	str	r10,[r9,#0x20]
	ldr	r10,[r10,#4]
	sub	r11,r10,r9
	ldmfd	sp!,{pc}
	.ltorg

	.align	2
C36:
	stmfd	sp!,{lr}
	ldr	r0,[r9,#0x20]
	str	r10,[r0,#4]
	mov	r10,r0
	add	r0,r10,#0x20
	str	r0,[r9,#0x20]
	sub	r11,r10,r9
C3b:
	add	r8,r11,#0x10
C3f:
	mov	r7,#0xa
	str	r7,[r9,r8]
	mov	r8,r7
C44:
	sub	r8,pc,r9
	b	.L3
	.word	0x6b636974
	.word	0x10087100
.L3:
	ldr	r12,[r9,#0x20]
	str	r8,[r12,#0x8]
C4c:
	ldr	r8,[r10,#0x10]
	ldr	r12,[r9,#0x20]
	str	r8,[r12,#0xc]
C52:
	bl	C23
C57:
	mov	r8,#0x10
	ldr	r0,[r10,r8]
	sub	r0,r0,#1
	str	r0,[r10,r8]
	mov	r8,r0
	movs	r8,r8
C5c:
	beq	C64
C60:
	b	C44
	.ltorg
C64:
	add	r8,r11,#0x14
C68:
	sub	r7,pc,r9
	b	.L4
	.word	0x656e6f64
	.word	0x1087100
.L4:
	ldr	r12,[r9,#0x20]
	str	r7,[r12,#0x8]
C70:
	mov	r7,#0x0
	ldr	r12,[r9,#0x20]
	str	r7,[r12,#0xc]
C74:
	stmfd	sp!,{r8}
	bl	C23
	ldmfd	sp!,{r8}
	mov	r7,r0
	str	r7,[r9,r8]
	mov	r8,r7
C7b:
	mov	r0,#0
	ldr	r12,[r9,#0x20]
	str	r0,[r12,#8]
	mov	lr,pc
	ldr	pc,[r9,#0x134]
C7c:
	str	r10,[r9,#0x20]
	ldr	r10,[r10,#4]
	sub	r11,r10,r9
	ldmfd	sp!,{pc}
	.ltorg
