#pragma once

#include "tree.hpp"
#include "vector.hpp"

#include <stdint.h>

// Nodes of the registry's tree carry an unsigned 32-bit key directly after
// their link words.
struct registry_record {
	int32_t id;
	vector<uint8_t> bytes;
	tree entries;

	registry_record();
};

// Built empty before main (id -1) and destroyed at exit; nothing else uses it.
// Kept: start-up and exit go through it in their fixed order.
extern registry_record& registry;

// Unsigned a < b; the context is not used.
bool registry_key_less(void* context, const void* a, const void* b);
// Frees a node with the system allocator; a null node is ignored.
void registry_free_node(tree_node* node);
void destroy_registry();
