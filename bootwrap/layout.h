/*
 * Where bootwrap lies: the image's link address and its two words at fixed
 * addresses, and the memory it uses at run time. Shared by the C files, the
 * assembly files and the linker script, so plain numbers only.
 */
#pragma once

/* The image: link address and entry, and the two words at fixed addresses. */
#define IMAGE_LINK_ADDRESS	0x1100000
#define FREE_MEM_ADDRESS	0x1114000
#define XZ_CRC32_TABLE_ADDRESS	0x1114008

/* Memory at run time, relative to the base of the 1 GiB region. */
#define REGION_MASK		0x3FFFFFFF
#define KERNEL_OFFSET		0x8080000
#define HEAP_GAP		0x1000	/* between the packed data and the heap */
#define HEAP_ALIGN		8	/* the decoder's state holds 64-bit fields */
