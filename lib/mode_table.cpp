/*
 * Builds the mode table in static storage from constant definitions. Start-up fills the entries in
 * place and then registers their destruction for exit, which goes through them backwards and ends
 * the vectors, the one member built by placement.
 */
#include "mode_table.hpp"

#include "placement.hpp"
#include "startup.hpp"
#include "startup_storage.hpp"

#include <stdlib.h>
#include <string.h>

static startup_storage<mode_entry[mode_table_size]> mode_table_storage;
mode_entry (&mode_table)[mode_table_size] = mode_table_storage.object;

void mode_pair_mover(void* destination, void* source)
{
	// A plain copy is enough: a pair is two integers and owns nothing.
	memcpy(destination, source, sizeof(mode_pair));
}

// Every list keeps its own order (30 before 29 in each).
// clang-format off
static const mode_pair advanced_pairs[] = {{19, 0}, {28, 0}, {30, 0}, {29, 0}, {31, 0}};
static const mode_pair home_pairs[] = {{13, 0}, {14, 0}, {15, 0}, {18, 0}, {19, 0}, {20, 0}, {22, 0}, {23, 0},
	{24, 0}, {26, 0}, {27, 0}, {28, 0}, {30, 0}, {29, 0}, {31, 0}};
static const mode_pair basic_pairs[] = {{18, 0}, {19, 0}, {28, 0}, {30, 0}, {31, 0}, {27, 0}, {24, 0}, {23, 0},
	{29, 0}, {14, 0}};
// The numbers of advanced_pairs in the same order, but 28 has the value 1.
static const mode_pair quarn_pairs[] = {{19, 0}, {28, 1}, {30, 0}, {29, 0}, {31, 0}};
// The numbers of home_pairs in the same order, but 13 and 30 have the value 1.
static const mode_pair wex_home_pairs[] = {{13, 1}, {14, 0}, {15, 0}, {18, 0}, {19, 0}, {20, 0}, {22, 0}, {23, 0},
	{24, 0}, {26, 0}, {27, 0}, {28, 0}, {30, 1}, {29, 0}, {31, 0}};
// clang-format on

struct mode_definition {
	const char* name;
	uint8_t flag;
	const mode_pair* pairs;
	size_t pair_count;
};

// clang-format off
#define MODE(name, flag, pairs) {name, flag, pairs, sizeof pairs / sizeof pairs[0]}
// The place of a row becomes the entry's id, from 0 for advanced to 4 for wex-home. MODE takes the
// pair count from the array, so it needs the array itself, not a pointer.
static const mode_definition modes[mode_table_size] = {
	MODE("advanced", 0, advanced_pairs),
	MODE("home", 0, home_pairs),
	MODE("basic", 0, basic_pairs),
	MODE("quarn", 0, quarn_pairs),
	MODE("wex-home", 1, wex_home_pairs),
};
// clang-format on
#undef MODE

void destroy_mode_table()
{
	// Tested before the decrement, so the body sees 4 down to 0; an unsigned id could not end the
	// loop by going below zero.
	for (uint32_t id = mode_table_size; id-- > 0;)
		mode_table[id].pairs.~vector();
}

static_initialiser(STARTUP_MODE_TABLE) void init_mode_table()
{
	for (uint32_t id = 0; id < mode_table_size; ++id) {
		const mode_definition& mode = modes[id];
		mode_entry* entry = &mode_table[id];
		entry->id = id;
		entry->name = slice{mode.name, static_cast<uint32_t>(strlen(mode.name))};
		entry->flag = mode.flag;
		placement_new(&entry->pairs) vector<mode_pair>(mode.pairs, mode.pair_count);
	}
	// Registered after the loop, so that the exit function finds every vector constructed.
	atexit(destroy_mode_table);
}
