/* Device tree and boot tag readers, over trees that dtc built. */
#include <libfdt.h>
#include <stdlib.h>
#include <string.h>

#include "check.h"
#include "host_stubs.h"

/* The size is dropped because the tree's own header holds it, where fdt_totalsize reads it. The
   caller frees the result. */
static void *tree(const char *name)
{
	size_t size;

	return read_data(name, &size);
}

/* Cells are stored big-endian and of_get points at the raw bytes, so a value has to pass through
   here before it is compared or printed. */
static uint32_t big_endian(const uint32_t *cell)
{
	return fdt32_to_cpu(*cell);
}

/* Node names must match in full: in unit_address.dtb "chosen" finds nothing while "chosen@0" gives
   0x2000. A property must belong to the node itself: in child_property.dtb it is found under
   "module" but not under "chosen". */
TEST(of_get_finds_named_property_of_named_node)
{
	static const struct {
		const char *tree, *node, *property;
		uint32_t value; /* 0: not found */
	} cases[] = {
		{ "nested_chosen.dtb", "chosen", "linux,initrd-start", 0x1234 },
		{ "nested_chosen.dtb", "soc", "linux,initrd-start", 0 },
		{ "child_property.dtb", "chosen", "linux,initrd-start", 0 },
		{ "child_property.dtb", "module", "linux,initrd-start", 0x1000 },
		{ "unit_address.dtb", "chosen", "linux,initrd-start", 0 },
		{ "unit_address.dtb", "chosen@0", "linux,initrd-start", 0x2000 },
		{ "nop_ahead.dtb", "chosen", "linux,initrd-end", 0x5000000 },
		{ "two_cells.dtb", "", "#address-cells", 2 },
		{ "two_cells.dtb", "chosen", "#address-cells", 2 },
		{ "one_cell.dtb", "chosen", "#address-cells", 0 },
	};

	for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); i++) {
		void *blob = tree(cases[i].tree);
		uint32_t *value = of_get(blob, cases[i].node, cases[i].property);

		/* The message arguments are evaluated only when the check fails, and value may then be
		   null, hence the conditionals around it. */
		if (cases[i].value)
			CHECK(value && big_endian(value) == cases[i].value, "%s: \"%s\" \"%s\": %s 0x%x",
			      cases[i].tree, cases[i].node, cases[i].property, value ? "value" : "missing",
			      value ? big_endian(value) : 0);
		else
			CHECK(!value, "%s: \"%s\" \"%s\" found, expected none", cases[i].tree, cases[i].node,
			      cases[i].property);
		/* the value's address is inside the tree, where the start gets rewritten */
		if (value)
			CHECK((uint8_t *)value > (uint8_t *)blob &&
				      (uint8_t *)value < (uint8_t *)blob + fdt_totalsize(blob),
			      "%s: value outside the tree", cases[i].tree);
		/* The value points into the tree, so the tree is released only after the last check on it. */
		free(blob);
	}
}

TEST(of_find_leaves_the_cursor_where_the_search_stopped)
{
	/* a cursor that is not on a begin-node token is not moved */
	void *blob = tree("one_cell.dtb");
	uint8_t *strings = (uint8_t *)blob + fdt_off_dt_strings(blob);
	/* The 8 bytes passed over are the root's begin-node token, 4 bytes, and its empty name, one
	   zero byte padded to 4. */
	uint8_t *at_property = (uint8_t *)blob + fdt_off_dt_struct(blob) + 8; /* the root's first property */
	uint8_t *cursor = at_property;

	CHECK(!of_find(&cursor, (const char *)strings, "", "compatible"), "found from a property token");
	CHECK(cursor == at_property, "cursor moved");

	/* a search that fails passes the whole tree, up to the root's end */
	cursor = (uint8_t *)blob + fdt_off_dt_struct(blob);
	/* A failed search still moves the cursor, unlike the one above, so reaching FDT_END shows that
	   the walk went through the nodes after "chosen" too and stopped at the end token. */
	CHECK(!of_find(&cursor, (const char *)strings, "chosen", "none"), "found a missing property");
	CHECK(big_endian((uint32_t *)cursor) == FDT_END, "cursor not on the end token");
	free(blob);
}

/* The same lookup is made before and after a single property is overwritten, so the NOP alone
   explains the change in the result. */
TEST(a_nop_token_ahead_ends_the_search)
{
	void *blob = tree("nop_ahead.dtb");

	CHECK(of_get(blob, "chosen", "linux,initrd-start"), "found before the NOP");
	int chosen = fdt_path_offset(blob, "/chosen");

	/* The offset is tested first, so a negative error code is not used as a node. fdt_nop_property
	   overwrites the property in place with NOP tokens; the rest of the tree keeps its offsets. */
	CHECK(chosen >= 0 && fdt_nop_property(blob, chosen, "spare") == 0, "could not write the NOP");
	CHECK(!of_get(blob, "chosen", "linux,initrd-start"), "found past a NOP token");
	CHECK(get_initrdp(blob, "linux,initrd-start", 0) == 0, "initrd start past a NOP token");
	free(blob);
}

/* The index names the last cell read, with the more significant cell first. For the two cells 0x1
   and 0x20000000, index 1 gives 0x120000000 and index 0 gives 0x1 alone. A result of 0 stands both
   for a missing or short property and for a cell that holds 0, as with index 0 of linux,initrd-end
   in two_cells.dtb. */
TEST(get_initrdp_reads_one_or_two_cells)
{
	static const struct {
		const char *tree, *property;
		uint32_t cell_index;
		uint64_t value;
	} cases[] = {
		{ "two_cells.dtb", "linux,initrd-start", 1, 0x120000000ull },
		{ "two_cells.dtb", "linux,initrd-start", 0, 0x1 },
		{ "two_cells.dtb", "linux,initrd-end", 1, 0x50000000 },
		{ "two_cells.dtb", "linux,initrd-end", 0, 0 },
		{ "one_cell.dtb", "linux,initrd-start", 0, 0x50000000 },
		{ "one_cell.dtb", "linux,initrd-end", 0, 0 },
		{ "nested_chosen.dtb", "linux,initrd-start", 0, 0x1234 },
		{ "child_property.dtb", "linux,initrd-start", 0, 0 },
		/* a value shorter than the cells read is no value */
		{ "short_values.dtb", "linux,initrd-start", 1, 0 },
		{ "short_values.dtb", "linux,initrd-start", 0, 0x50000000 },
		{ "short_values.dtb", "linux,initrd-end", 0, 0 },
	};

	for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); i++) {
		void *blob = tree(cases[i].tree);
		uint64_t value = get_initrdp(blob, cases[i].property, cases[i].cell_index);

		CHECK(value == cases[i].value, "%s %s index %u: 0x%llx, expected 0x%llx", cases[i].tree,
		      cases[i].property, cases[i].cell_index, (unsigned long long)value,
		      (unsigned long long)cases[i].value);
		free(blob);
	}
}

/* of_length gets only the pointer from of_get, which works because a tree stores a property's
   length ahead of its value. For a list of strings the length includes each terminating zero,
   which sizeof counts as well: 22 + 26 = 48 bytes for "compatible". */
TEST(of_length_gives_the_bytes_of_the_value)
{
	static const struct {
		const char *tree, *node, *property;
		uint32_t length;
	} cases[] = {
		{ "two_cells.dtb", "chosen", "linux,initrd-start", 8 },
		{ "one_cell.dtb", "chosen", "linux,initrd-start", 4 },
		{ "one_cell.dtb", "", "compatible", sizeof("marvell,armada7040-db") + sizeof("marvell,armada-ap806-quad") },
		{ "short_values.dtb", "chosen", "linux,initrd-end", 0 },
	};

	for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); i++) {
		void *blob = tree(cases[i].tree);
		uint32_t *value = of_get(blob, cases[i].node, cases[i].property);

		/* A property with an empty value must still give a non-null pointer; without that test,
		   the expected length 0 could not be told from a missing property. */
		CHECK(value && of_length(value) == cases[i].length, "%s: \"%s\" \"%s\": length %u, expected %u",
		      cases[i].tree, cases[i].node, cases[i].property, value ? of_length(value) : 0, cases[i].length);
		free(blob);
	}
}

/* Only the first string of the list decides, so a matching entry in second place gives false. A
   tree without the property and a null tree give false too. */
TEST(is_70x0_reads_first_compatible_entry)
{
	static const struct {
		const char *tree;
		bool armada;
	} cases[] = {
		{ "one_cell.dtb", true },	    /* "marvell,armada7040-db" first */
		{ "nested_chosen.dtb", false },	    /* "marvell,armada7040" second */
		{ "child_property.dtb", false },    /* no compatible */
	};

	for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); i++) {
		void *blob = tree(cases[i].tree);

		CHECK(is_70x0(blob) == cases[i].armada, "%s", cases[i].tree);
		free(blob);
	}
	CHECK(!is_70x0(NULL), "no tree");
}

TEST(find_initrd_tag_walks_the_records)
{
	/* Each record starts with its size in 32-bit words, counting the size word and the tag word.
	   Here the first record has size 5, so the next one starts at index 5, which is the expected
	   result: the pointer is to the size word, not to the tag word at index 6. The lists are
	   static because the static table below needs constant addresses. */
	static uint32_t initrd_second[] = { 5, ATAG_CORE, 0, 4096, 0, 4, ATAG_INITRD2, 0x2000000, 0x10000, 0, 0 };
	static uint32_t initrd_first[] = { 4, ATAG_INITRD2, 0x2000000, 0x10000, 0, 0 };
	static uint32_t no_initrd[] = { 5, ATAG_CORE, 0, 4096, 0, 2, 0x54410002, 0, 0 };
	static uint32_t empty[] = { 2, 0 };
	/* A size of 0 would leave the walk on the same record, so it has to end the search, even
	   though an initrd record follows at index 2. */
	static uint32_t size_zero[] = { 0, ATAG_CORE, 4, ATAG_INITRD2, 0x2000000, 0x10000, 0, 0 };
	static const struct {
		const char *name;
		uint32_t *list;
		int tag_index; /* -1: none */
	} cases[] = {
		{ "initrd second", initrd_second, 5 },
		{ "initrd first", initrd_first, 0 },
		{ "no initrd tag", no_initrd, -1 },
		{ "empty list", empty, -1 },
		{ "record of size 0", size_zero, -1 },
	};

	for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); i++) {
		uint32_t *tag = find_initrd_tag(cases[i].list);
		/* Subtracting the pointers counts 32-bit words, the unit of the indexes in the table. */
		int index = tag ? (int)(tag - cases[i].list) : -1;

		CHECK(index == cases[i].tag_index, "%s: tag at %d, expected %d", cases[i].name, index,
		      cases[i].tag_index);
	}
}
