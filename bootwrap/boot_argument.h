/*
 * The two forms of the boot argument that the firmware hands over in x0: a
 * flattened device tree or an Arm boot tag list.
 */
#pragma once

/* Flattened device tree: the magic read as a little-endian word, and the header words read. */
#define FDT_MAGIC_LE		0xEDFE0DD0
#define FDT_OFF_STRUCT		8
#define FDT_OFF_STRINGS		12

/* Structure block: 32-bit tokens; node names and values padded to FDT_ALIGN bytes. */
#define FDT_TOKEN_SIZE		4
#define FDT_ALIGN		4
#define FDT_BEGIN_NODE		1
#define FDT_END_NODE		2
#define FDT_PROP		3

/* After FDT_PROP, by byte offset from the token: the value's length, its name in the strings block, the value. */
#define FDT_PROP_LENGTH		4
#define FDT_PROP_NAME		8
#define FDT_PROP_VALUE		12

/* Property values are read as big-endian cells of this many bytes. */
#define FDT_CELL_SIZE		4

/* Boot tag list: each record {size in 32-bit words, tag, data}, by word index. */
#define ATAG_SIZE		0
#define ATAG_TAG		1

/* The initrd tag, with a 32-bit physical start and a 32-bit size in bytes. */
#define ATAG_INITRD2		0x54420005
#define ATAG_INITRD2_START	2
#define ATAG_INITRD2_SIZE	3
