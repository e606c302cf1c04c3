/*
 * AArch64 register fields and the fixed addresses of bootwrap, shared by the
 * C files, the assembly files and the linker script. Plain numbers only, so
 * that every one of them can include this header.
 */
#pragma once

/* CurrentEL: the exception level in bits 3:2. */
#define CURRENT_EL_SHIFT	2
#define CURRENT_EL_WIDTH	2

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

/* Last-level cache of the Marvell Armada 7040. */
#define ARMADA_LLC_WAY_MASK	0xF00087FC
#define ARMADA_LLC_CONTROL	0xF0008700
#define ARMADA_LLC_SYNC		0xF0008730

/* The image: link address and entry, and the two words at fixed addresses. */
#define IMAGE_LINK_ADDRESS	0x1100000
#define FREE_MEM_ADDRESS	0x1114000
#define XZ_CRC32_TABLE_ADDRESS	0x1114008

/* Memory at run time, relative to the base of the 1 GiB region. */
#define REGION_MASK		0x3FFFFFFF
#define KERNEL_OFFSET		0x8080000
#define HEAP_GAP		0x1000	/* between the packed data and the heap */
#define HEAP_ALIGN		8	/* the decoder's state holds 64-bit fields */

/* Boot argument: the device tree magic read as a little-endian word. */
#define FDT_MAGIC_LE		0xEDFE0DD0
#define FDT_BEGIN_NODE		1
#define FDT_END_NODE		2
#define FDT_PROP		3
#define FDT_OFF_STRUCT		8
#define FDT_OFF_STRINGS		12

/* Arm boot tag with a 32-bit physical start and a 32-bit size. */
#define ATAG_INITRD2		0x54420005
