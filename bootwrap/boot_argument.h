/*
 * The two forms of the boot argument that the firmware hands over in x0: a
 * flattened device tree or an Arm boot tag list.
 */
#pragma once

/* Flattened device tree: the magic read as a little-endian word, and the header words read. */
#define FDT_MAGIC_LE		0xEDFE0DD0
#define FDT_OFF_STRUCT		8
#define FDT_OFF_STRINGS		12

/* Tokens of the structure block. */
#define FDT_BEGIN_NODE		1
#define FDT_END_NODE		2
#define FDT_PROP		3

/* Arm boot tag with a 32-bit physical start and a 32-bit size. */
#define ATAG_INITRD2		0x54420005
