/*
 * Entry of the stand-in kernel: the arm64 Image header that
 * tools/mkinitrd-section checks (bootwrap starts its first word, a branch),
 * a stack below it, the report, then exit.
 */
	.text
	.global _start
_start:
	b	stub_start		/* code0 */
	.long	0			/* code1 */
	.quad	0x80000			/* text_offset: linked where bootwrap places it */
	.quad	0x10000			/* image_size: more than the stub with its data */
	.quad	0xa			/* flags: little-endian, 4 KiB pages, anywhere in RAM */
	.quad	0, 0, 0
	.ascii	"ARM\x64"
	.long	0
stub_start:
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
