/*
 * Entry of the cache routine test, a bare-metal program for QEMU: a stack,
 * cache_test_main, then semihosting SYS_EXIT with its result as the status;
 * and the call of a routine on another stack.
 */
	.text
	.global _start
_start:
	adr	x0, stack_top
	mov	sp, x0
	bl	cache_test_main
	adr	x1, exit_block
	str	x0, [x1, #8]		/* the exit status */
	mov	x0, #0x18
	hlt	#0xf000
1:	b	1b

/*
 * call_on_stack: runs a routine with the stack pointer somewhere else, and
 * comes back on its own stack.
 * In: x0 = the stack pointer for the routine, x1 = the routine, x2 and x3 =
 * the routine's x0 and x1. Keeps x19 and up, as the routine must.
 */
	.global call_on_stack
call_on_stack:
	stp	x29, x30, [sp, #-32]!
	mov	x29, sp
	str	x19, [sp, #16]
	mov	x19, sp			/* x19 = our own stack */
	mov	sp, x0
	mov	x4, x1			/* x4 = the routine */
	mov	x0, x2
	mov	x1, x3
	blr	x4
	mov	sp, x19
	ldr	x19, [sp, #16]
	ldp	x29, x30, [sp], #32
	ret

	.data
	.balign 8
exit_block:
	.quad	0x20026, 0		/* ADP_Stopped_ApplicationExit, status */

	.bss
	.balign 16
	.skip	0x10000
stack_top:
