#pragma once

#include <stddef.h>
#include <stdint.h>

// The head of every node of both red-black trees. The parent word carries
// the parent's address and two flag bits: bit 0 is the colour (1 = red),
// bit 1 belongs to the user and survives every rewrite of the word. A parent
// word of 0 means the node is linked in no tree.
struct tree_node {
	static const uintptr_t red_bit = 1;
	static const uintptr_t kept_bit = 2;
	static const uintptr_t flag_bits = red_bit | kept_bit;

	uintptr_t parent_word;
	tree_node* left;
	tree_node* right;

	tree_node* parent() const { return reinterpret_cast<tree_node*>(parent_word & ~flag_bits); }
	void set_parent(tree_node* node)
	{
		parent_word = reinterpret_cast<uintptr_t>(node) | (parent_word & flag_bits);
	}
	bool is_red() const { return parent_word & red_bit; }
	void set_red() { parent_word |= red_bit; }
	void set_black() { parent_word &= ~red_bit; }
	bool is_linked() const { return parent_word != 0; }
};

struct tree_insert_result {
	tree_node* node;
	bool inserted;
};

// An ordered tree of user-made nodes whose key lies key_offset bytes into
// each node. The tree links and balances nodes but never allocates or frees
// one: the callers pass the functions that make, clone and destroy them.
// Equal keys are refused; single nodes are never removed.
class tree {
public:
	typedef bool (*less_function)(void* context, const void* a, const void* b);
	typedef tree_node* (*make_function)(const void* key);
	typedef tree_node* (*clone_function)(const tree_node* source);
	typedef void (*destroy_function)(tree_node* node);

	uint32_t count;
	// Parent word: the root and the header's own flags; left: the leftmost
	// node; right: the rightmost node. Both point at the header when empty.
	tree_node header;
	less_function key_less;
	uint32_t key_offset;
	void* context;

	tree(less_function less, uint32_t key_offset, void* context);
	tree(const tree&) = delete;
	tree& operator=(const tree&) = delete;

	tree_node* root() const { return header.parent(); }
	tree_node* begin() const { return header.left; }
	tree_node* end() { return &header; }
	const tree_node* end() const { return &header; }
	uint32_t size() const { return count; }
	const void* key_of(const tree_node* node) const { return reinterpret_cast<const char*>(node) + key_offset; }

	tree_insert_result insert_unique(const void* key, make_function make);
	tree_node* insert_node(bool insert_left, tree_node* parent, tree_node* node);
	tree_node* find(const void* key) const;
	tree_node* lower_bound(const void* key) const;
	void clear(destroy_function destroy);
	void copy(const tree& source, clone_function clone);
	bool less(const void* a, const void* b) const { return key_less(context, a, b); }

	// Shared with rb_tree, which keeps its nodes in the same form.
	static void predecessor(tree_node*& position);

private:
	static void erase_subtree(tree_node* node, destroy_function destroy);
	static tree_node* copy_subtree(const tree_node* source, tree_node* parent, clone_function clone);
};

// The descents that tree, rb_tree and the server's record trees share. The
// header is the tree's; `node_before(x)` tells whether node x orders before
// the sought key, `key_before(x)` whether the key orders before x.

// The first node whose key is not less than the sought one; the header when
// there is none.
template <typename NodeBefore>
tree_node* find_lower_bound(const tree_node& header, NodeBefore node_before)
{
	const tree_node* best = &header;
	for (tree_node* x = header.parent(); x;) {
		if (!node_before(x)) {
			best = x;
			x = x->left;
		} else {
			x = x->right;
		}
	}
	return const_cast<tree_node*>(best);
}

// Where a new key belongs: the node to link it under, or the node that
// already holds an equal key (then parent is null).
struct tree_insert_place {
	tree_node* parent;
	tree_node* equal;
};

template <typename KeyBefore, typename NodeBefore>
tree_insert_place find_insert_place(tree_node& header, KeyBefore key_before, NodeBefore node_before)
{
	tree_node* parent = &header;
	bool went_left = true;
	for (tree_node* x = header.parent(); x; x = went_left ? x->left : x->right) {
		went_left = key_before(x);
		parent = x;
	}
	tree_node* before = parent;
	if (went_left) {
		if (parent == header.left)
			return {parent, nullptr};
		tree::predecessor(before);
	}
	if (!node_before(before))
		return {nullptr, before};
	return {parent, nullptr};
}
