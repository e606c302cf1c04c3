/*
 * Builds one process-wide record in static storage before main and registers its teardown for
 * exit. Its tree orders nodes by an unsigned key found right after the links.
 */
#include "registry.hpp"

#include "placement.hpp"
#include "startup.hpp"
#include "startup_storage.hpp"

#include <stdlib.h>

static startup_storage<registry_record> registry_storage;
registry_record& registry = registry_storage.object;

bool registry_key_less(void*, const void* a, const void* b)
{
	return *static_cast<const uint32_t*>(a) < *static_cast<const uint32_t*>(b);
}

void registry_free_node(tree_node* node)
{
	if (node)
		free(node);
}

registry_record::registry_record() : id(-1), entries(registry_key_less, sizeof(tree_node), nullptr) {}

void destroy_registry()
{
	// The members are torn down by hand, in reverse of their declaration.
	registry.entries.clear(registry_free_node);
	registry.bytes.~vector();
}

static_initialiser(STARTUP_REGISTRY) void init_registry()
{
	placement_new(&registry_storage.object) registry_record();
	atexit(destroy_registry);
}
