#pragma once

#include "tree.hpp"

// A red-black tree of nodes embedded in the user's records. It stores no
// order: each insertion gets the less function. Nothing is allocated, and
// there is no constructor: the holder sets the empty header (set_empty).
class rb_tree {
public:
	typedef bool (*less_function)(const tree_node* a, const tree_node* b);

	// Parent word: the root and the header's own flags (red); left: the
	// leftmost node; right: the rightmost node.
	tree_node header;
	uint32_t count;

	// Nodes point at the header, so a copy would corrupt both trees.
	rb_tree() = default;
	rb_tree(const rb_tree&) = delete;
	rb_tree& operator=(const rb_tree&) = delete;

	void set_empty()
	{
		header.parent_word = tree_node::red_bit;
		header.left = &header;
		header.right = &header;
		count = 0;
	}
	tree_node* root() const { return header.parent(); }
	tree_node* begin() const { return header.left; }
	tree_node* end() { return &header; }
	uint32_t size() const { return count; }

	// A node that is linked in this tree is taken out first and put back
	// where its current key belongs; when that key equals another node's,
	// it stays out and the other node is the result.
	tree_insert_result insert_unique(less_function less, tree_node* node);
	tree_node* insert_and_rebalance(less_function less, bool insert_left, tree_node* parent, tree_node* node);
	void erase(tree_node* node);

private:
	// Takes node out of the links, a node with two children swapping place
	// and colour with its successor first. x is what now stands in the
	// emptied place (may be null), x_parent its parent.
	void unlink(tree_node* node, tree_node*& x, tree_node*& x_parent);
	// Restores equal black heights when a black node left x's side.
	void rebalance_after_erase(tree_node* x, tree_node* x_parent);
};
