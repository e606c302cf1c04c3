#pragma once

#include "forward.hpp"
#include "string.hpp"
#include "tree.hpp"

// The order of every string-keyed tree: string a < string b. The keys are
// strings; the context is not used.
bool string_key_less(void* context, const void* a, const void* b);

// A set of strings on the ordered tree. Its nodes come from the system
// allocator. Membership: find(&key) != end().
template <>
class set<string> : public tree {
public:
	struct node {
		tree_node link;
		string key;
	};

	set();
	// Inserts the strings in order; a repeated string is dropped.
	set(const string* strings, size_t n);
	set(const set& other);
	set& operator=(const set&) = delete;
	~set() { clear(); }

	bool contains(const string& key) const { return find(&key) != end(); }
	static const string& key(const tree_node* node) { return reinterpret_cast<const struct node*>(node)->key; }
	void clear() { tree::clear(destroy_node); }

	static tree_node* make_node(const void* key);
	static tree_node* clone_node(const tree_node* source);
	static void destroy_node(tree_node* node);
};
