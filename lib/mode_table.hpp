#pragma once

#include "slice.hpp"
#include "vector.hpp"

#include <stdint.h>

struct mode_pair {
	uint32_t number;
	uint32_t value;
};

// Copies the two words.
void mode_pair_mover(void* destination, void* source);

template <>
struct vector_element<mode_pair> {
	static constexpr element_mover mover = mode_pair_mover;
};

struct mode_entry {
	uint32_t id; // the entry's place in the table
	slice name;
	uint8_t flag;
	vector<mode_pair> pairs;
};

// The five modes, built before main and destroyed at exit; nothing else reads
// them. Kept: start-up and exit build and free them in their fixed order.
const uint32_t mode_table_size = 5;
extern mode_entry (&mode_table)[mode_table_size];

void destroy_mode_table();
