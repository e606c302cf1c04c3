/*
 * Keeps an ordered set of linked nodes around a header that stands for the end and anchors the
 * root, leftmost and rightmost links. Insertion descends to a place, then makes the node and hands
 * it to link_and_rebalance. Clearing and copying walk the links directly, without comparing keys
 * or rebalancing.
 */
#include "tree.hpp"

#include "assertion.hpp"
#include "tree_links.hpp"

// The header starts red; as the root is kept black, predecessor can tell the two apart.
tree::tree(less_function less, uint32_t key_offset, void* context)
	: count(0)
	, header{tree_node::red_bit, &header, &header}
	, key_less(less)
	, key_offset(key_offset)
	, context(context)
{
}

tree_node* tree::insert_node(bool insert_left, tree_node* parent, tree_node* node)
{
	// A failed check prints "y && z": y for the parent, z for the new node.
	if (!parent || !node)
		assertion_failed("y && z", __FILE_NAME__, __func__, __LINE__);
	// The header holds no key, so it must be ruled out before less runs.
	bool left = insert_left || parent == &header || less(key_of(node), key_of(parent));
	link_and_rebalance(left ? tree_side::left : tree_side::right, parent, node, header);
	++count;
	return node;
}

tree_insert_result tree::insert_unique(const void* key, make_function make)
{
	tree_insert_place place = find_insert_place(
		header, [&](const tree_node* x) { return less(key, key_of(x)); },
		[&](const tree_node* x) { return less(key_of(x), key); });
	if (place.equal)
		return {place.equal, false}; // equal key present
	// make runs after the search, so a duplicate key makes no node.
	return {insert_node(false, place.parent, make(key)), true};
}

tree_node* tree::lower_bound(const void* key) const
{
	return find_lower_bound(header, [&](const tree_node* x) { return less(key_of(x), key); });
}

tree_node* tree::find(const void* key) const
{
	tree_node* found = lower_bound(key);
	if (found == &header || less(key, key_of(found)))
		return const_cast<tree_node*>(&header);
	return found;
}

void tree::predecessor(tree_node*& position)
{
	tree_node* x = position;
	tree_node* parent = x->parent();
	// Only the header is red with a parent (the root) whose parent is
	// itself; an empty tree's header has no parent at all.
	if (x->is_red() && (!parent || parent->parent() == x)) {
		position = x->right;
		return;
	}
	if (x->left) {
		x = x->left;
		while (x->right)
			x = x->right;
		position = x;
		return;
	}
	// Without a left subtree, the predecessor is the first ancestor reached from its right side.
	while (x == parent->left) {
		x = parent;
		parent = parent->parent();
	}
	position = parent;
}

void tree::erase_subtree(tree_node* node, destroy_function destroy)
{
	while (node) {
		erase_subtree(node->right, destroy);
		// Read before destroy, which may free the node.
		tree_node* left = node->left;
		destroy(node);
		node = left;
	}
}

void tree::clear(destroy_function destroy)
{
	if (count == 0)
		return;
	erase_subtree(root(), destroy);
	header.set_parent(nullptr);
	header.left = &header;
	header.right = &header;
	count = 0;
}

tree_node* tree::copy_subtree(const tree_node* source, tree_node* parent, clone_function clone)
{
	tree_node* top = clone(source);
	// set_parent keeps the flag bits, so the colour must come from clone. Child links are written
	// just where the source has them, so clone must leave the others null.
	top->set_parent(parent);
	if (source->right)
		top->right = copy_subtree(source->right, top, clone);
	tree_node* above = top;
	for (const tree_node* x = source->left; x; x = x->left) {
		tree_node* copy = clone(x);
		above->left = copy;
		copy->set_parent(above);
		if (x->right)
			copy->right = copy_subtree(x->right, copy, clone);
		above = copy;
	}
	return top;
}

void tree::copy(const tree& source, clone_function clone)
{
	// The source root is cloned unchecked, so the source must not be empty; nodes already in this
	// tree are not destroyed.
	tree_node* new_root = copy_subtree(source.root(), &header, clone);
	header.set_parent(new_root);
	tree_node* x = new_root;
	while (x->left)
		x = x->left;
	header.left = x;
	x = new_root;
	while (x->right)
		x = x->right;
	header.right = x;
	count = source.count;
}
