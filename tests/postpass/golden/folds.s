	.text

	.align	2
	.global	main
main:
	ldr	r0,=0x1000
	add	r0,r0,r9
	str	r0,[r9,#0x20]
	b	C18
	.ltorg

	.align	2
C18:
	stmfd	sp!,{lr}
	ldr	r0,[r9,#0x20]
	str	r10,[r0,#4]
	mov	r10,r0
	add	r0,r10,#0x20
	str	r0,[r9,#0x20]
	sub	r11,r10,r9
	ldr	r8,[r9,#0x40]
	cmp	r8,#0xa
	bge	C2f
	mov	r8,#0x1
	ldr	r12,[r9,#0x20]
	str	r8,[r12,#0x0]
	mov	lr,pc
	ldr	pc,[r9,#0x108]
C2f:
	ldr	r8,[r10,#0x8]
	tst	r8,r8
	bne	C3b
	mov	lr,pc
	ldr	pc,[r9,#0x10c]
C3b:
	ldr	r8,[r10,#0x8]
	ldr	r7,[r10,#0xc]
	tst	r8,r8
	beq	C4b
	tst	r7,r7
	beq	C4b
	mov	lr,pc
	ldr	pc,[r9,#0x110]
C4b:
	ldr	r8,[r10,#0x8]
	ldr	r7,[r10,#0xc]
	orrs	r8,r8,r7
	beq	C5b
	mov	lr,pc
	ldr	pc,[r9,#0x114]
C5b:
	movs	r8,#0x1
	beq	C64
	mov	lr,pc
	ldr	pc,[r9,#0x118]
C64:
	ldr	r8,[r10,#0x8]
	mov	r7,#0x3
	ands	r8,r8,r7
	beq	C72
	mov	lr,pc
	ldr	pc,[r9,#0x11c]
C72:
	mov	lr,pc
	ldr	pc,[r9,#0x120]
	ldr	r8,[r10,#0x8]
	ldr	r12,[r9,#0x20]
	str	r8,[r12,#0x0]
	ldr	r8,[r10,#0xc]
	str	r8,[r12,#0x4]
	mov	r8,#0x9
	str	r8,[r12,#0x8]
	mov	lr,pc
	ldr	pc,[r9,#0x150]
	ldr	r8,[r10,#0x10]
	movs	r8,r8
	b	C72
	.ltorg
