/* Entry of the stand-in kernel: a stack below it, the report, then exit. */
	.text
	.global _start
_start:
	adr	x4, _start
	mov	sp, x4
	bl	stub_main
	/* semihosting SYS_EXIT with ADP_Stopped_ApplicationExit */
	adr	x1, exit_block
	mov	x0, #0x18
	hlt	#0xf000
1:	b	1b
	.balign 8
exit_block:
	.quad	0x20026, 0
