/*
 * Readers of the boot argument: a flattened device tree (big-endian) or an
 * Arm boot tag list. They trust what the firmware handed over and work in
 * place; none allocates.
 */
#include "boot_argument.h"
#include "bootwrap.h"

static uint32_t cell(const uint8_t *at)
{
	return swab32(*(const uint32_t *)at);
}

static uint32_t padded(uint32_t length)
{
	return (length + FDT_ALIGN - 1) & ~(uint32_t)(FDT_ALIGN - 1);
}

bool of_find(uint8_t **cursor, const char *strings, const char *node, const char *property)
{
	uint8_t *at = *cursor;

	if (cell(at) != FDT_BEGIN_NODE)
		return false;
	at += FDT_TOKEN_SIZE;
	bool wanted_node = strcmp((const char *)at, node) == 0;
	at += padded(strlen((const char *)at) + 1);

	for (;;) {
		uint32_t token = cell(at);

		if (token == FDT_END_NODE) {
			*cursor = at + FDT_TOKEN_SIZE;
			return false;
		}
		if (token == FDT_BEGIN_NODE) {
			*cursor = at;
			if (of_find(cursor, strings, node, property))
				return true;
			at = *cursor;
			continue;
		}
		if (token != FDT_PROP) {
			/* left on the token, so that every enclosing level stops too */
			*cursor = at;
			return false;
		}
		uint32_t length = cell(at + FDT_PROP_LENGTH);
		uint32_t name = cell(at + FDT_PROP_NAME);

		at += FDT_PROP_VALUE;
		if (wanted_node && strcmp(strings + name, property) == 0) {
			*cursor = at;
			return true;
		}
		at += padded(length);
	}
}

uint32_t *of_get(void *tree, const char *node, const char *property)
{
	uint8_t *base = tree;
	uint8_t *cursor = base + cell(base + FDT_OFF_STRUCT);
	const char *strings = (const char *)base + cell(base + FDT_OFF_STRINGS);

	if (!of_find(&cursor, strings, node, property))
		return NULL;
	return (uint32_t *)cursor;
}

uint32_t of_length(const uint32_t *value)
{
	return cell((const uint8_t *)value - FDT_PROP_VALUE + FDT_PROP_LENGTH);
}

uint64_t get_initrdp(void *tree, const char *property, uint32_t cell_index)
{
	uint32_t *value = of_get(tree, "chosen", property);
	uint32_t cells_read = cell_index == 0 ? 1 : 2;

	/* a shorter value would read the next token as its low word */
	if (!value || of_length(value) < cells_read * FDT_CELL_SIZE)
		return 0;
	if (cell_index == 0)
		return swab32(value[0]);
	return (uint64_t)swab32(value[0]) << 32 | swab32(value[1]);
}

bool is_70x0(void *tree)
{
	if (!tree)
		return false;
	uint32_t *compatible = of_get(tree, "", "compatible");

	/* the first entry of the list ends at its NUL, so only it is searched */
	return compatible && strstr((const char *)compatible, "marvell,armada7040");
}

/* A tag of 0 ends the list. */
uint32_t *find_initrd_tag(uint32_t *list)
{
	if (list[ATAG_TAG] == 0)
		return NULL;
	for (;;) {
		if (list[ATAG_TAG] == ATAG_INITRD2)
			return list;
		if (list[ATAG_SIZE] == 0)
			return NULL;
		list += list[ATAG_SIZE];
		if (list[ATAG_TAG] == 0)
			return NULL;
	}
}
