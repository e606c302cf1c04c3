/*
 * The boot flow of start, on the host: device trees that libfdt builds around
 * an initrd area in the host's memory (above 4 GiB, so two cells), and boot
 * tag lists. The cache routines and the hand-over are the logging stubs.
 */
#include <libfdt.h>
#include <stdlib.h>
#include <string.h>

#include "check.h"
#include "host_stubs.h"

#define TREE_SIZE 4096
#define NO_PROPERTY (-1)

static const char entered_calls[] =
	"enable_cache flush_dcache invalidate_icache flush_dcache disable_cache enter_kernel";

/* Runs start; true when it entered the kernel, false when it returned. */
static bool run_start(void *boot_argument)
{
	host_calls_clear();
	host_entered_argument = host_entered_entry = host_disabled_tree = NULL;
	if (setjmp(host_kernel_entered))
		return true;
	start(boot_argument);
	return false;
}

/*
 * The initrd area in host memory, the payload that its first stream holds,
 * and room for the kernel at host_kernel.
 */
struct boot_area {
	uint8_t *area;
	bool mapped;
	size_t first, total;
	uint64_t initrd_start;
	uint8_t *payload;
	size_t payload_size;
};

/*
 * Places where the area starts 4 KiB below a multiple of 4 GiB, so that the
 * start past the kernel's stream has a higher high word: free in the
 * x86-64 address space, AddressSanitizer's shadow and heap among it.
 */
static const uint64_t below_4_gib_lines[] = { 0x200000000000 - 4096, 0x300000000000 - 4096, 0x400000000000 - 4096 };

static struct boot_area make_boot_area(bool below_a_4_gib_line)
{
	struct boot_area boot = { .mapped = below_a_4_gib_line };

	if (below_a_4_gib_line) {
		for (size_t i = 0; !boot.area && i < sizeof(below_4_gib_lines) / sizeof(below_4_gib_lines[0]); i++)
			boot.area = initrd_area_at(below_4_gib_lines[i], &boot.first, &boot.total);
		if (!boot.area) {
			fprintf(stderr, "no room below a 4 GiB line for the initrd area\n");
			exit(2);
		}
	} else {
		boot.area = initrd_area(&boot.first, &boot.total);
	}
	boot.initrd_start = (uint64_t)(uintptr_t)boot.area;
	boot.payload = read_data("payload", &boot.payload_size);
	host_kernel = calloc(1, boot.payload_size);
	return boot;
}

static void free_boot_area(struct boot_area *boot)
{
	free(host_kernel);
	free(boot->payload);
	if (boot->mapped)
		unmap_initrd_area(boot->area, boot->total);
	else
		free(boot->area);
}

/* The "chosen" node of a test tree. */
struct chosen {
	int address_cells_size;	/* bytes of its "#address-cells"; NO_PROPERTY: none */
	uint32_t address_cells;	/* the first cell of it */
	int value_cells;	/* cells of each initrd value */
	uint64_t initrd_start;
	uint64_t initrd_end;	/* 0: no "linux,initrd-end" */
};

static void set_value(void *tree, int node, const char *name, int value_cells, uint64_t value)
{
	fdt32_t cells[2] = { cpu_to_fdt32((uint32_t)(value >> 32)), cpu_to_fdt32((uint32_t)value) };

	fdt_setprop(tree, node, name, cells + 2 - value_cells, value_cells * sizeof(fdt32_t));
}

/* A tree with "#address-cells" = 2 in the root and the given "chosen". */
static void *make_tree(const struct chosen *chosen)
{
	void *tree = calloc(1, TREE_SIZE);

	fdt_create_empty_tree(tree, TREE_SIZE);
	fdt_setprop_u32(tree, 0, "#address-cells", 2);
	int node = fdt_add_subnode(tree, 0, "chosen");

	/*
	 * libfdt puts a new property ahead of the others: "#address-cells" goes
	 * in first and stands last, so that an empty one is followed by the
	 * node's end token (2), a width the reader would take.
	 */
	if (chosen->address_cells_size != NO_PROPERTY) {
		fdt32_t cells[2] = { cpu_to_fdt32(chosen->address_cells), 0 };

		fdt_setprop(tree, node, "#address-cells", cells, chosen->address_cells_size);
	}
	if (chosen->initrd_end)
		set_value(tree, node, "linux,initrd-end", chosen->value_cells, chosen->initrd_end);
	set_value(tree, node, "linux,initrd-start", chosen->value_cells, chosen->initrd_start);
	return tree;
}

TEST(start_unpacks_and_rewrites_two_cells)
{
	static const struct {
		const char *name;
		bool below_a_4_gib_line;
	} cases[] = {
		{ "initrd in the heap", false },
		{ "the new start past a 4 GiB line", true },
	};

	for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); i++) {
		const char *name = cases[i].name;
		struct boot_area boot = make_boot_area(cases[i].below_a_4_gib_line);
		uint64_t initrd_start = boot.initrd_start;
		uint64_t new_start = initrd_start + boot.first;
		void *tree = make_tree(&(struct chosen){ 4, 2, 2, initrd_start, initrd_start + boot.total });
		bool entered = run_start(tree);

		CHECK(entered, "%s: start returned: %s", name, host_calls);
		CHECK(strcmp(host_calls, entered_calls) == 0, "%s: calls: %s", name, host_calls);
		CHECK(host_entered_argument == tree && host_disabled_tree == tree, "%s: the tree was not handed on", name);
		CHECK(host_entered_entry == host_kernel, "%s: entered at %p, expected %p", name, host_entered_entry,
		      (void *)host_kernel);
		CHECK(memcmp(host_kernel, boot.payload, boot.payload_size) == 0, "%s: the kernel was not unpacked", name);
		if (cases[i].below_a_4_gib_line)
			CHECK(new_start >> 32 != initrd_start >> 32, "%s: the kernel's stream ends below the line", name);
		const fdt32_t *cells = fdt_getprop(tree, fdt_path_offset(tree, "/chosen"), "linux,initrd-start", NULL);
		uint64_t rewritten = cells ? (uint64_t)fdt32_to_cpu(cells[0]) << 32 | fdt32_to_cpu(cells[1]) : 0;

		/* both cells: a carry out of the low word reaches the high one */
		CHECK(rewritten == new_start, "%s: initrd start 0x%llx, expected 0x%llx", name,
		      (unsigned long long)rewritten, (unsigned long long)new_start);
		const fdt32_t *end = fdt_getprop(tree, fdt_path_offset(tree, "/chosen"), "linux,initrd-end", NULL);

		CHECK(end && fdt32_to_cpu(end[1]) == (uint32_t)(initrd_start + boot.total), "%s: the end changed", name);
		free(tree);
		free_boot_area(&boot);
	}
}

TEST(start_returns_on_a_tree_it_cannot_use)
{
	enum end { END_PAST_AREA, END_MISSING, END_AT_START, END_BELOW_START };
	static const struct {
		const char *name;
		int address_cells_size;
		uint32_t address_cells;
		int value_cells;
		bool start_zero;
		enum end end;
	} cases[] = {
		{ "\"#address-cells\" 0", 4, 0, 2, false, END_PAST_AREA },
		{ "\"#address-cells\" 3", 4, 3, 2, false, END_PAST_AREA },
		{ "\"#address-cells\" 0xFFFFFFFF", 4, 0xFFFFFFFF, 2, false, END_PAST_AREA },
		{ "empty \"#address-cells\"", 0, 0, 2, false, END_PAST_AREA },
		{ "\"#address-cells\" of two cells, 2 first", 8, 2, 2, false, END_PAST_AREA },
		{ "\"#address-cells\" 2, one-cell values", 4, 2, 1, false, END_PAST_AREA },
		{ "initrd start 0", 4, 2, 2, true, END_PAST_AREA },
		{ "no initrd end", 4, 2, 2, false, END_MISSING },
		{ "initrd end at the start", 4, 2, 2, false, END_AT_START },
		{ "initrd end below the start", 4, 2, 2, false, END_BELOW_START },
	};
	/* with room for the whole kernel, should a case unpack it after all */
	struct boot_area boot = make_boot_area(false);

	for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); i++) {
		uint64_t start = cases[i].start_zero ? 0 : boot.initrd_start;
		uint64_t ends[] = { boot.initrd_start + boot.total, 0, start, start - 1 };
		void *tree = make_tree(&(struct chosen){ cases[i].address_cells_size, cases[i].address_cells,
							 cases[i].value_cells, start, ends[cases[i].end] });
		void *before = malloc(TREE_SIZE);

		memcpy(before, tree, TREE_SIZE);
		bool entered = run_start(tree);

		CHECK(!entered, "%s: the kernel was entered", cases[i].name);
		CHECK(strcmp(host_calls, "enable_cache") == 0, "%s: calls %s", cases[i].name, host_calls);
		CHECK(memcmp(before, tree, TREE_SIZE) == 0, "%s: the tree changed", cases[i].name);
		free(before);
		free(tree);
	}
	free_boot_area(&boot);
}

TEST(start_returns_on_tags_it_cannot_use)
{
	static uint32_t size_zero[] = { 5, ATAG_CORE, 0, 4096, 0, 4, ATAG_INITRD2, 0x50000000, 0, 0, 0 };
	static uint32_t no_initrd[] = { 5, ATAG_CORE, 0, 4096, 0, 0, 0 };
	static const struct {
		const char *name;
		uint32_t *list;
	} cases[] = {
		{ "initrd tag of size 0", size_zero },
		{ "no initrd tag", no_initrd },
	};

	for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); i++) {
		CHECK(!run_start(cases[i].list), "%s: the kernel was entered", cases[i].name);
		CHECK(strcmp(host_calls, "enable_cache") == 0, "%s: calls %s", cases[i].name, host_calls);
	}
}
