/*
 * AArch64 register fields: architectural ones only, as plain numbers, so
 * that assembly and C can both include this header.
 */
#pragma once

/* CurrentEL: the exception level in bits 3:2. */
#define CURRENT_EL_SHIFT	2
#define CURRENT_EL_WIDTH	2

/* The immediate of MSR DAIFSet and DAIFClr: debug, SError, IRQ and FIQ in bits 3:0. */
#define DAIF_DEBUG		(1 << 3)
#define DAIF_SERROR		(1 << 2)
#define DAIF_IRQ		(1 << 1)
#define DAIF_FIQ		(1 << 0)
#define DAIF_ALL		(DAIF_DEBUG | DAIF_SERROR | DAIF_IRQ | DAIF_FIQ)

/* CPACR_EL1.FPEN: 3 lets floating-point and SIMD instructions run untrapped. */
#define CPACR_FPEN_SHIFT	20
#define CPACR_FPEN_MASK		0x3

/* SCTLR_ELx: address translation, data cache and instruction cache. */
#define SCTLR_M_SHIFT		0
#define SCTLR_C_SHIFT		2
#define SCTLR_I_SHIFT		12
#define SCTLR_CACHE_BITS	((1 << SCTLR_M_SHIFT) | (1 << SCTLR_C_SHIFT) | (1 << SCTLR_I_SHIFT))

/* CLIDR_EL1: Level of Coherency and the 3-bit cache type of each level n at bit 3n. */
#define CLIDR_LOC_SHIFT		24
#define CLIDR_LOC_WIDTH		3
#define CLIDR_CTYPE_MASK	0x7
#define CLIDR_CTYPE_DATA	2	/* 2 and above have a data cache */

/* CSSELR_EL1 and the set/way operand: the cache level sits at bit 1. */
#define CSSELR_LEVEL_SHIFT	1

/* CCSIDR_EL1 of the selected cache. */
#define CCSIDR_LINE_SIZE_SHIFT	0
#define CCSIDR_LINE_SIZE_WIDTH	3
#define CCSIDR_LINE_SIZE_BIAS	4	/* log2 of the line length less 4 */
#define CCSIDR_WAYS_SHIFT	3
#define CCSIDR_WAYS_WIDTH	10
#define CCSIDR_SETS_SHIFT	13
#define CCSIDR_SETS_WIDTH	15
