/* The boot flow: find the initrd, unpack the kernel, hand over. */
#include "boot_argument.h"
#include "bootwrap.h"
#include "layout.h"

static void start_from_tree(void *tree, uint8_t *kernel)
{
	uint32_t *address_cells = of_get(tree, "chosen", "#address-cells");

	/* one cell, or the next token would be read as the width */
	if (address_cells && of_length(address_cells) != FDT_CELL_SIZE)
		return;
	uint32_t cells = address_cells ? swab32(*address_cells) : 1;

	/* one or two cells only: any other width would put the rewrite outside the value */
	if (cells != 1 && cells != 2)
		return;
	uint32_t cell_index = cells - 1;
	uint64_t initrd_start = get_initrdp(tree, "linux,initrd-start", cell_index);

	if (!initrd_start)
		return;
	uint64_t initrd_end = get_initrdp(tree, "linux,initrd-end", cell_index);

	/* a missing end reads 0; an end at or below the start would wrap the length */
	if (initrd_end <= initrd_start)
		return;
	uint32_t consumed = 0;

	if (!unpack(kernel, (const uint8_t *)(uintptr_t)initrd_start,
		    (uint32_t)(initrd_end - initrd_start), &consumed))
		return;
	/* the kernel's initrd begins right after the kernel's stream */
	uint64_t kernel_initrd_start = initrd_start + consumed;
	uint32_t *start_cells = of_get(tree, "chosen", "linux,initrd-start");

	/* both cells of two: the sum may carry out of the low word */
	if (cells == 2)
		start_cells[0] = swab32((uint32_t)(kernel_initrd_start >> 32));
	start_cells[cell_index] = swab32((uint32_t)kernel_initrd_start);
	flush_dcache(start_cells, start_cells + cells);
	disable_cache(tree);
	enter_kernel(tree, kernel);
}

static void start_from_tags(uint32_t *list, uint8_t *kernel)
{
	uint32_t *tag = find_initrd_tag(list);

	if (!tag || tag[ATAG_INITRD2_SIZE] == 0)
		return;
	uint32_t consumed = 0;

	if (!unpack(kernel, (const uint8_t *)(uintptr_t)tag[ATAG_INITRD2_START], tag[ATAG_INITRD2_SIZE],
		    &consumed))
		return;
	tag[ATAG_INITRD2_START] += consumed;
	tag[ATAG_INITRD2_SIZE] -= consumed;
	disable_cache(NULL);
	enter_kernel(list, kernel);
}

void start(void *boot_argument)
{
	uint8_t *kernel = (uint8_t *)(uintptr_t)(top() + KERNEL_OFFSET);

	enable_cache();
	if (*(uint32_t *)boot_argument == FDT_MAGIC_LE)
		start_from_tree(boot_argument, kernel);
	else
		start_from_tags(boot_argument, kernel);
}
