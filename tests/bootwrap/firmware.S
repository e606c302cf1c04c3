/*
 * Test firmware for the QEMU boots: enters the boot image at its run address
 * with x0 = the boot argument, as a device's firmware would. Built in four
 * kinds by FIRMWARE_TABLES:
 *   0  no translation tables (TTBR0 stays 0)
 *   1  identity tables in TTBR0, translation and caches left off
 *   2  identity tables, translation and both caches turned on
 *   3  identity tables in RAM above 4 GiB, at an address whose bits 31:0
 *      are zero (the machine needs 4 GiB), translation and the instruction
 *      cache turned on, the data cache left off
 * The tables map 1 GiB blocks: the devices at 0, RAM at 0x40000000 and
 * 0xC0000000 one to one, and 0x80000000 as a second view of 0x40000000, so
 * that a test can tell from outside whether translation is on. Every kind
 * leaves the SCTLR of its level at FIRMWARE_SCTLR, where the stand-in
 * kernel finds it to compare, and enters the image with every interrupt
 * unmasked in PSTATE.DAIF, so that the test sees bootwrap mask them.
 */
#include "asm.h"

#define BOOT_ARGUMENT	0x40200000
#define IMAGE_ENTRY	0x41100000
#if FIRMWARE_TABLES == 3
#define TABLE		0x100000000
#else
#define TABLE		0x40190000
#endif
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
#define TCR_EL1_IPS_36	(1 << 32)	/* 36-bit physical addresses: tables above 4 GiB */
#define TCR_EL2_VALUE	(TCR_COMMON | (1 << 16) | (1 << 23) | (1 << 31))	/* 36-bit PS, the two RES1 bits; EL3 alike */
#define SCTLR_EL2_RES1	0x30C50830	/* QEMU resets SCTLR_EL2 to 0; a firmware sets these */

	.text
	.global _start
_start:
	current_el x4
	cmp	x4, #2
	b.ne	1f
	mrs	x2, sctlr_el2
	mov32	x3, SCTLR_EL2_RES1
	orr	x2, x2, x3
	msr	sctlr_el2, x2
	isb
1:
#if FIRMWARE_TABLES
	ldr	x0, =TABLE
	mov	x1, #DEVICE
	str	x1, [x0]
	mov32	x1, (0x40000000 | NORMAL)
	str	x1, [x0, #8]
	str	x1, [x0, #16]
	mov32	x1, (0xC0000000 | NORMAL)
	str	x1, [x0, #24]
	dsb	sy
	mov	x1, #MAIR_VALUE
	msr_el	mair, x1, x4
	mov32	x2, TCR_EL2_VALUE	/* EL3 has the same format */
	current_el x4
	cmp	x4, #1
	b.ne	2f
	mov32	x2, TCR_EL1_VALUE
	orr	x2, x2, #TCR_EL1_IPS_36
2:	msr_el	tcr, x2, x4
	msr_el	ttbr0, x0, x4
	isb
	branch_by_el x4, 3f, 4f, 5f
3:	tlbi	vmalle1
	b	6f
4:	tlbi	alle2
	b	6f
5:	tlbi	alle3
6:	dsb	sy
	isb
#if FIRMWARE_TABLES >= 2
	mrs_el	x2, sctlr, x4
#if FIRMWARE_TABLES == 2
	mov	x3, #SCTLR_CACHE_BITS
#else
	mov	x3, #((1 << SCTLR_M_SHIFT) | (1 << SCTLR_I_SHIFT))
#endif
	orr	x2, x2, x3
	msr_el	sctlr, x2, x4
	isb
#endif
#endif
	mov32	x0, FIRMWARE_SCTLR
	mrs_el	x2, sctlr, x4
	str	x2, [x0]
	dsb	sy
	msr	daifclr, #DAIF_ALL
	mov32	x0, BOOT_ARGUMENT
	mov32	x4, IMAGE_ENTRY
	br	x4
