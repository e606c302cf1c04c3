/*
 * Links and unlinks nodes embedded in the caller's records and keeps the tree balanced by
 * recolouring and rotating. Insertion finds a place, then links there. Erasure takes two steps:
 * unlink reports what fills the emptied place, and rebalancing starts from there if a black was
 * lost. The header closes the tree as the root's parent and holder of both ends.
 */
#include "rb_tree.hpp"

#include "tree_links.hpp"

tree_node* rb_tree::insert_and_rebalance(less_function less, bool insert_left, tree_node* parent, tree_node* node)
{
	// The header as parent stands for an empty tree; testing it first keeps less away from a node
	// that has no record.
	bool left = insert_left || parent == &header || less(node, parent);
	link_and_rebalance(left ? tree_side::left : tree_side::right, parent, node, header);
	++count;
	return node;
}

tree_insert_result rb_tree::insert_unique(less_function less, tree_node* node)
{
	// The key may have changed while linked, so the node leaves before the search, which it could
	// otherwise misdirect.
	if (node->is_linked())
		erase(node);
	tree_insert_place place = find_insert_place(
		header, [&](const tree_node* x) { return less(node, x); },
		[&](const tree_node* x) { return less(x, node); });
	if (place.equal)
		return {place.equal, false}; // an equal node is linked; this one stays out
	return {insert_and_rebalance(less, false, place.parent, node), true};
}

void rb_tree::unlink(tree_node* node, tree_node*& x, tree_node*& x_parent)
{
	tree_node* successor = node;
	if (!node->left) {
		x = node->right;
	} else if (!node->right) {
		x = node->left;
	} else {
		successor = node->right;
		while (successor->left)
			successor = successor->left;
		x = successor->right;
	}

	if (successor != node) {
		// Two children: the successor takes the node's place and colour.
		node->left->set_parent(successor);
		successor->left = node->left;
		if (successor != node->right) {
			x_parent = successor->parent();
			if (x)
				x->set_parent(x_parent);
			x_parent->left = x;
			successor->right = node->right;
			node->right->set_parent(successor);
		} else {
			x_parent = successor;
		}
		replace_child(node, successor, header);
		successor->set_parent(node->parent());
		uintptr_t node_colour = node->parent_word & tree_node::red_bit;
		// The node ends up with the colour of the emptied place: a red node with a black successor
		// turns black, so erase rebalances.
		node->parent_word =
			(node->parent_word & ~tree_node::red_bit) | (successor->parent_word & tree_node::red_bit);
		successor->parent_word = (successor->parent_word & ~tree_node::red_bit) | node_colour;
	} else {
		x_parent = node->parent();
		if (x)
			x->set_parent(x_parent);
		replace_child(node, x, header);
		// Without a right child the next leftmost is the parent, which is the header itself when
		// the last node goes.
		if (header.left == node) {
			if (!node->right) {
				header.left = node->parent();
			} else {
				tree_node* leftmost = x;
				while (leftmost->left)
					leftmost = leftmost->left;
				header.left = leftmost;
			}
		}
		if (header.right == node) {
			if (!node->left) {
				header.right = node->parent();
			} else {
				tree_node* rightmost = x;
				while (rightmost->right)
					rightmost = rightmost->right;
				header.right = rightmost;
			}
		}
	}
}

void rb_tree::rebalance_after_erase(tree_node* x, tree_node* x_parent)
{
	while (x != root() && is_black(x)) {
		tree_side side = side_of(x, x_parent);
		tree_side other = opposite(side);
		// Never null: x's side is one black short, so this side holds at least one black node.
		tree_node* sibling = child(x_parent, other);
		if (sibling->is_red()) {
			sibling->set_black();
			x_parent->set_red();
			rotate(x_parent, side, header);
			sibling = child(x_parent, other);
		}
		// Reddening the sibling evens the two sides, but the whole subtree is now short, so the
		// shortage moves up.
		if (is_black(sibling->left) && is_black(sibling->right)) {
			sibling->set_red();
			x = x_parent;
			x_parent = x_parent->parent();
			continue;
		}
		if (is_black(child(sibling, other))) {
			child(sibling, side)->set_black();
			sibling->set_red();
			rotate(sibling, other, header);
			sibling = child(x_parent, other);
		}
		// The sibling will head the subtree in the parent's colour, and x's side gains a black, so
		// nothing above changes.
		if (x_parent->is_red())
			sibling->set_red();
		else
			sibling->set_black();
		x_parent->set_black();
		if (child(sibling, other))
			child(sibling, other)->set_black();
		rotate(x_parent, side, header);
		break;
	}
	// A red x absorbs the missing black; x is null when the tree has become empty.
	if (x)
		x->set_black();
}

void rb_tree::erase(tree_node* node)
{
	tree_node* x;
	tree_node* x_parent;
	unlink(node, x, x_parent);
	// The two-children case has swapped colours: node's is what left.
	if (!node->is_red())
		rebalance_after_erase(x, x_parent); // x's side is one black short
	--count;
	node->parent_word = 0;
	node->left = nullptr;
	node->right = nullptr;
}
