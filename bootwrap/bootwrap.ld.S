/*
 * The boot image: one loadable segment at its link address, the entry code
 * and the cache routines first, two words at fixed addresses at its end, and
 * after it in the file the sections that carry the payload, not loaded.
 */
#include "layout.h"

OUTPUT_FORMAT("elf64-littleaarch64")
OUTPUT_ARCH(aarch64)
ENTRY(boot_entry)

PHDRS
{
	image PT_LOAD FLAGS(7);	/* readable, writable and executable */
}

SECTIONS
{
	. = IMAGE_LINK_ADDRESS;
	.text : {
		KEEP(*(.text.boot_entry))
		*entry.S.o(.text .text.*)
		*cache.S.o(.text .text.*)
		*(.text .text.*)
	} :image
	.rodata : { *(.rodata .rodata.*) } :image
	.got : { *(.got) } :image
	.got.plt : { *(.got.plt) } :image
	. = ALIGN(8);
	bss_start = .;
	.bss (NOLOAD) : {
		*(.bss .bss.* COMMON)
		. = ALIGN(8);
		ASSERT(ABSOLUTE(.) <= FREE_MEM_ADDRESS, "the program has grown into free_mem");
		. = FREE_MEM_ADDRESS - bss_start;
		free_mem = .;
		. += 8;
		xz_crc32_table = .;
		. += 8;
	} :image

	initrd 0 : { KEEP(*(initrd)) } :NONE
	kernparm 0 : { KEEP(*(kernparm)) } :NONE
	partnand 0 : { KEEP(*(partnand)) } :NONE

	/DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) *(.interp) *(.dynamic) *(.dynsym) *(.dynstr) *(.hash) *(.gnu.hash) }
}

ASSERT(boot_entry == IMAGE_LINK_ADDRESS, "boot_entry is not the first instruction")
ASSERT(free_mem == FREE_MEM_ADDRESS, "free_mem is not at its fixed address")
ASSERT(xz_crc32_table == XZ_CRC32_TABLE_ADDRESS, "xz_crc32_table is not at its fixed address")
