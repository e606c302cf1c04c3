/*
 * The call operator first tests the header and root, then lets walk descend the tree recursively,
 * collecting the nodes in order and comparing the black nodes on each path. Count, order and both
 * ends are judged from that list only if the walk found no fault. Faults gather as text in one
 * stream, so an empty result means a sound tree.
 */
#pragma once

// Checks a red-black tree of either kind after every step of a test: the
// header, the colour rules, the parent links, the order, the count, leftmost
// and rightmost, the backward walk from the header and the kept bit 1.

#include "tree.hpp"

#include <functional>
#include <sstream>
#include <string>
#include <vector>

struct red_black_check {
	std::function<int(const tree_node*)> key;
	std::function<bool(const tree_node*)> kept_bit_expected;

	// Empty when the tree is sound, else what is wrong.
	std::string operator()(const tree_node& header, uint32_t count) const
	{
		std::ostringstream fault;
		if (!header.is_red())
			return "header is not red";
		const tree_node* root = header.parent();
		if (!root) {
			if (count != 0)
				fault << "no root but count " << count;
			if (header.left != &header || header.right != &header)
				fault << "empty tree without leftmost and rightmost at the header";
			return fault.str();
		}
		if (root->is_red())
			return "root is red";
		if (root->parent() != &header)
			return "root's parent is not the header";

		std::vector<const tree_node*> in_order;
		// -1 means that no path has reached its end yet.
		int black_height = -1;
		walk(root, 0, black_height, in_order, fault);
		// Broken links or colours make the later checks pointless, so the walk's faults are
		// returned alone.
		if (!fault.str().empty())
			return fault.str();
		if (in_order.size() != count)
			fault << "count " << count << " but " << in_order.size() << " nodes";
		// The strict comparison rejects equal neighbours as well as swapped ones.
		for (size_t i = 1; i < in_order.size(); ++i)
			if (!(key(in_order[i - 1]) < key(in_order[i])))
				fault << "keys out of order at " << key(in_order[i]) << "; ";
		if (header.left != in_order.front())
			fault << "leftmost is not the smallest node; ";
		if (header.right != in_order.back())
			fault << "rightmost is not the largest node; ";

		// predecessor moves the pointer it is given, and one step back from the header must reach
		// the largest node.
		tree_node* position = const_cast<tree_node*>(&header);
		for (size_t i = in_order.size(); i-- > 0;) {
			tree::predecessor(position);
			if (position != in_order[i]) {
				fault << "backward walk leaves the order at step " << in_order.size() - i;
				break;
			}
		}
		return fault.str();
	}

private:
	void walk(const tree_node* node, int blacks, int& black_height, std::vector<const tree_node*>& in_order,
		  std::ostringstream& fault) const
	{
		// The first path to end sets the black height; later ones must match it.
		if (!node) {
			if (black_height < 0)
				black_height = blacks;
			else if (blacks != black_height)
				fault << "black heights " << blacks << " and " << black_height << "; ";
			return;
		}
		// blacks is a copy for each call, so sibling paths do not add to each other, while
		// black_height is shared by reference.
		if (!node->is_red())
			++blacks;
		for (const tree_node* child : {node->left, node->right}) {
			if (!child)
				continue;
			if (child->parent() != node)
				fault << "node " << key(child) << " does not point back at its parent; ";
			if (node->is_red() && child->is_red())
				fault << "red node " << key(node) << " has a red child; ";
		}
		bool kept = node->parent_word & tree_node::kept_bit;
		if (kept != kept_bit_expected(node))
			fault << "bit 1 of node " << key(node) << " is " << kept << "; ";
		walk(node->left, blacks, black_height, in_order, fault);
		// Placed between the two descents, so smaller keys come before the node and larger ones
		// after.
		in_order.push_back(node);
		walk(node->right, blacks, black_height, in_order, fault);
	}
};
