#include "rb_tree.hpp"

static bool is_black(const tree_node* node)
{
	return !node || !node->is_red();
}

tree_node* rb_tree::insert_and_rebalance(less_function less, bool insert_left, tree_node* parent, tree_node* node)
{
	bool left = insert_left || parent == &header || less(node, parent);
	tree::link_and_rebalance(left, parent, node, header);
	++count;
	return node;
}

tree_insert_result rb_tree::insert_unique(less_function less, tree_node* node)
{
	if (node->is_linked())
		erase(node);
	tree_insert_place place = find_insert_place(
		header, [&](const tree_node* x) { return less(node, x); },
		[&](const tree_node* x) { return less(x, node); });
	if (place.equal)
		return {place.equal, false}; // an equal node is linked; this one stays out
	return {insert_and_rebalance(less, false, place.parent, node), true};
}

// Puts replacement (may be null) where node hangs: the root or a child link.
static void replace_child(tree_node& header, tree_node* node, tree_node* replacement)
{
	tree_node* parent = node->parent();
	if (parent == &header)
		header.set_parent(replacement);
	else if (parent->left == node)
		parent->left = replacement;
	else
		parent->right = replacement;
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
		replace_child(header, node, successor);
		successor->set_parent(node->parent());
		uintptr_t node_colour = node->parent_word & tree_node::red_bit;
		node->parent_word =
			(node->parent_word & ~tree_node::red_bit) | (successor->parent_word & tree_node::red_bit);
		successor->parent_word = (successor->parent_word & ~tree_node::red_bit) | node_colour;
	} else {
		x_parent = node->parent();
		if (x)
			x->set_parent(x_parent);
		replace_child(header, node, x);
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

// A node's child on one side, and the rotation that lifts the child on the
// other side: the fix-up's two mirrored cases are one with `left` naming the
// side that x hangs on.
static tree_node*& child(tree_node* node, bool left)
{
	return left ? node->left : node->right;
}

static void rotate_towards(bool left, tree_node* node, uintptr_t& root_word)
{
	if (left)
		tree::rotate_left(node, root_word);
	else
		tree::rotate_right(node, root_word);
}

void rb_tree::rebalance_after_erase(tree_node* x, tree_node* x_parent)
{
	while (x != root() && is_black(x)) {
		bool left = x == x_parent->left;
		tree_node* sibling = child(x_parent, !left);
		if (sibling->is_red()) {
			sibling->set_black();
			x_parent->set_red();
			rotate_towards(left, x_parent, header.parent_word);
			sibling = child(x_parent, !left);
		}
		if (is_black(sibling->left) && is_black(sibling->right)) {
			sibling->set_red();
			x = x_parent;
			x_parent = x_parent->parent();
			continue;
		}
		if (is_black(child(sibling, !left))) {
			child(sibling, left)->set_black();
			sibling->set_red();
			rotate_towards(!left, sibling, header.parent_word);
			sibling = child(x_parent, !left);
		}
		if (x_parent->is_red())
			sibling->set_red();
		else
			sibling->set_black();
		x_parent->set_black();
		if (child(sibling, !left))
			child(sibling, !left)->set_black();
		rotate_towards(left, x_parent, header.parent_word);
		break;
	}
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
