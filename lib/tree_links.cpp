/*
 * Links a new node into a red-black tree and restores its balance by recolouring and rotating. The
 * new node starts red, which leaves the black counts unchanged; a climb then removes any red
 * parent above a red child. Rotations redirect the link from above through replace_child.
 */
#include "tree_links.hpp"

// Changes the downward link alone; the replacement's parent is the caller's to set.
void replace_child(tree_node* node, tree_node* replacement, tree_node& header)
{
	tree_node* parent = node->parent();
	if (parent == &header)
		header.set_parent(replacement);
	else if (parent->left == node)
		parent->left = replacement;
	else
		parent->right = replacement;
}

void rotate(tree_node* node, tree_side towards, tree_node& header)
{
	tree_side from = opposite(towards);
	tree_node* pivot = child(node, from);
	child(node, from) = child(pivot, towards);
	if (child(pivot, towards))
		child(pivot, towards)->set_parent(node);
	pivot->set_parent(node->parent());
	// Must come before node's parent changes, because replace_child finds the link through it.
	replace_child(node, pivot, header);
	child(pivot, towards) = node;
	node->set_parent(pivot);
}

// node is red and newly linked; climb while its parent is red too. That
// parent is not the root, so the grandparent is a node.
static void rebalance_after_insert(tree_node* node, tree_node& header)
{
	while (node != header.parent() && node->parent()->is_red()) {
		tree_node* parent = node->parent();
		tree_node* grandparent = parent->parent();
		tree_side side = side_of(parent, grandparent);
		tree_node* uncle = child(grandparent, opposite(side));
		// With a red uncle, recolouring moves the conflict two levels up, where the loop goes on.
		if (!is_black(uncle)) {
			parent->set_black();
			uncle->set_black();
			grandparent->set_red();
			node = grandparent;
			continue;
		}
		// An inner grandchild is first turned to the outside, so that one rotation of the
		// grandparent finishes.
		if (node == child(parent, opposite(side))) {
			rotate(parent, side, header); // node takes its parent's place
			parent = node;
		}
		parent->set_black();
		grandparent->set_red();
		rotate(grandparent, opposite(side), header);
		break;
	}
	// The climb may have coloured the root red, and a first node arrives red.
	header.parent()->set_black();
}

void link_and_rebalance(tree_side side, tree_node* parent, tree_node* node, tree_node& header)
{
	if (side == tree_side::left) {
		parent->left = node; // for the header this makes node the leftmost
		if (parent == &header) {
			header.set_parent(node);
			header.right = node;
		} else if (parent == header.left) {
			header.left = node;
		}
	} else {
		parent->right = node;
		if (parent == header.right)
			header.right = node;
	}
	node->left = nullptr;
	node->right = nullptr;
	node->parent_word =
		reinterpret_cast<uintptr_t>(parent) | tree_node::red_bit | (node->parent_word & tree_node::kept_bit);
	rebalance_after_insert(node, header);
}
