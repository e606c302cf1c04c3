#pragma once

#include "tree.hpp"

// The link operations that tree and rb_tree share on their common node form.
// Every rebalancing case has a mirror image, which is the same code with the
// sides exchanged: written for a side, a case covers its mirror too.

enum class tree_side { left, right };

inline tree_side opposite(tree_side side)
{
	return side == tree_side::left ? tree_side::right : tree_side::left;
}

inline tree_node*& child(tree_node* node, tree_side side)
{
	return side == tree_side::left ? node->left : node->right;
}

// The side of parent that node (may be null) hangs on.
inline tree_side side_of(const tree_node* node, const tree_node* parent)
{
	return node == parent->left ? tree_side::left : tree_side::right;
}

// A missing child counts as black.
inline bool is_black(const tree_node* node)
{
	return !node || !node->is_red();
}

// Puts replacement (may be null) where node hangs: the root or a child link.
void replace_child(tree_node* node, tree_node* replacement, tree_node& header);

// Moves node down towards the given side: its child on the other side takes
// its place. Rotating towards the left is the left rotation.
void rotate(tree_node* node, tree_side towards, tree_node& header);

// Links node as parent's child on the given side (parent is the header for an
// empty tree), keeps leftmost and rightmost, and restores the rules.
void link_and_rebalance(tree_side side, tree_node* parent, tree_node* node, tree_node& header);
