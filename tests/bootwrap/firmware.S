/*
 * Test firmware for the QEMU boots: enters the boot image at its run address
 * with x0 = the boot argument, as a device's firmware would. Built in three
 * kinds by FIRMWARE_TABLES:
 *   0  no translation tables (TTBR0 stays 0)
 *   1  identity tables in TTBR0, translation and caches left off
 *   2  identity tables, translation and both caches turned on
 * The tables map 1 GiB blocks: the devices at 0, RAM at 0x40000000 and
 * 0xC0000000 one to one, and 0x80000000 as a second view of 0x40000000, so
 * that a test can tell from outside whether translation is on. Every kind
 * leaves the SCTLR of its level at FIRMWARE_SCTLR, where the stand-in
 * kernel finds it to compare, and enters the image with every interrupt
 * unmasked in PSTATE.DAIF, so that the test sees bootwrap mask them.
 */
#define BOOT_ARGUMENT	0x40200000
#define IMAGE_ENTRY	0x41100000
#define TABLE		0x40190000
#define FIRMWARE_SCTLR	0x40178000

#define BLOCK		0x1
#define AF		(1 << 10)
#define INNER_SHARE	(3 << 8)
#define ATTR_DEVICE	(0 << 2)
#define ATTR_NORMAL	(1 << 2)
#define NORMAL		(BLOCK | AF | INNER_SHARE | ATTR_NORMAL)
#define DEVICE		(BLOCK | AF | ATTR_DEVICE)
#define MAIR_VALUE	0xFF00		/* attribute 0 Device-nGnRnE, 1 Normal write-back */
#define TCR_COMMON	(32 | (1 << 8) | (1 << 10) | (3 << 12))	/* 4 GiB, 4 KiB pages, write-back walks */
#define TCR_EL1_VALUE	(TCR_COMMON | (1 << 23))	/* no TTBR1 walks */
#define TCR_EL2_VALUE	(TCR_COMMON | (1 << 23) | (1 << 31))	/* the two RES1 bits; EL3 alike */
#define SCTLR_ON	((1 << 0) | (1 << 2) | (1 << 12))
#define SCTLR_EL2_RES1	0x30C50830	/* QEMU resets SCTLR_EL2 to 0; a firmware sets these */

	.macro mov32 reg, value
	mov	\reg, #((\value) & 0xffff)
	movk	\reg, #((\value) >> 16), lsl #16
	.endm

	.macro tables_at el, tcr
	msr	mair_el\el, x1
	mov32	x2, \tcr
	msr	tcr_el\el, x2
	msr	ttbr0_el\el, x0
	isb
	.if \el == 1
	tlbi	vmalle1
	.elseif \el == 2
	tlbi	alle2
	.else
	tlbi	alle3
	.endif
	dsb	sy
	isb
#if FIRMWARE_TABLES == 2
	mrs	x2, sctlr_el\el
	mov	x3, #SCTLR_ON
	orr	x2, x2, x3
	msr	sctlr_el\el, x2
	isb
#endif
	b	9f
	.endm

	.macro save_sctlr el
	mrs	x2, sctlr_el\el
	str	x2, [x0]
	b	8f
	.endm

	.text
	.global _start
_start:
	mrs	x4, CurrentEL
	ubfx	x4, x4, #2, #2
	cmp	x4, #2
	b.ne	1f
	mrs	x2, sctlr_el2
	mov32	x3, SCTLR_EL2_RES1
	orr	x2, x2, x3
	msr	sctlr_el2, x2
	isb
1:
#if FIRMWARE_TABLES
	mov32	x0, TABLE
	mov	x1, #DEVICE
	str	x1, [x0]
	mov32	x1, (0x40000000 | NORMAL)
	str	x1, [x0, #8]
	str	x1, [x0, #16]
	mov32	x1, (0xC0000000 | NORMAL)
	str	x1, [x0, #24]
	dsb	sy
	mov	x1, #MAIR_VALUE
	mrs	x4, CurrentEL
	ubfx	x4, x4, #2, #2
	cmp	x4, #2
	b.eq	2f
	b.gt	3f
	tables_at 1, TCR_EL1_VALUE
2:	tables_at 2, TCR_EL2_VALUE
3:	tables_at 3, TCR_EL2_VALUE	/* EL3 has the same format */
9:
#endif
	mov32	x0, FIRMWARE_SCTLR
	mrs	x4, CurrentEL
	ubfx	x4, x4, #2, #2
	cmp	x4, #2
	b.eq	2f
	b.gt	3f
	save_sctlr 1
2:	save_sctlr 2
3:	save_sctlr 3
8:	dsb	sy
	msr	daifclr, #0xf
	mov32	x0, BOOT_ARGUMENT
	mov32	x4, IMAGE_ENTRY
	br	x4
