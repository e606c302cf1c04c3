/*
 * Makes a sorted set of strings from the generic tree by supplying the comparison, the key's
 * offset in a node and the functions that make, clone and destroy nodes.
 */
#include "set.hpp"

#include "fatal.hpp"
#include "placement.hpp"

#include <stdlib.h>

bool string_key_less(void*, const void* a, const void* b)
{
	return *static_cast<const string*>(a) < *static_cast<const string*>(b);
}

set<string>::set() : tree(string_key_less, offsetof(node, key), nullptr) {}

set<string>::set(const string* strings, size_t n) : set()
{
	for (size_t i = 0; i < n; ++i)
		insert_unique(&strings[i], make_node);
}

set<string>::set(const set& other) : set()
{
	if (other.root())
		copy(other, clone_node);
}

tree_node* set<string>::make_node(const void* key)
{
	node* made = static_cast<node*>(malloc_or_fatal(sizeof(node), "set<string>::make_node out of memory"));
	made->link = tree_node{0, nullptr, nullptr};
	placement_new(&made->key) string(*static_cast<const string*>(key));
	return &made->link;
}

tree_node* set<string>::clone_node(const tree_node* source)
{
	node* made = static_cast<node*>(malloc_or_fatal(sizeof(node), "set<string>::clone_node out of memory"));
	// These link words still point into the source tree; they also carry over its colour.
	made->link = *source;
	placement_new(&made->key) string(key(source));
	return &made->link;
}

void set<string>::destroy_node(tree_node* link)
{
	if (!link)
		return;
	node* gone = reinterpret_cast<node*>(link);
	// The string was built in raw malloc storage, so its destructor runs by hand before the free.
	gone->key.~string();
	free(gone);
}
