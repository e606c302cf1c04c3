/*
 * Entry of the cache routine test, a bare-metal program for QEMU: a stack,
 * cache_test_main, then semihosting SYS_EXIT with its result as the status.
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

	.data
	.balign 8
exit_block:
	.quad	0x20026, 0		/* ADP_Stopped_ApplicationExit, status */

	.bss
	.balign 16
	.skip	0x10000
stack_top:
