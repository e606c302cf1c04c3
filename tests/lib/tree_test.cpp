/*
 * Drives a red-black tree whose links are embedded in int_node and which reaches key comparison,
 * node creation, copying and destruction through callbacks. The int_tree fixture holds one tree
 * and a comparison counter, and the callbacks log to globals that SetUp resets. After insertions,
 * copies and clears, check inspects the header and the count and gives an empty string when the
 * rules hold. Nodes come from new, so a tree that holds them is cleared with destroy_int_node
 * before it goes away.
 */
#include "tree.hpp"

#include "expect_abort.hpp"
#include "red_black_check.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <random>
#include <set>
#include <vector>

namespace {

// link has to stay the first member: the callbacks cast between tree_node and int_node pointers,
// which works only while both have the same address.
struct int_node {
	tree_node link;
	int key;
	bool marked; // bit 1 was set when the node was made
};

struct comparisons {
	int count = 0;
};

// The context is the pointer given to the tree's constructor. a and b point at the keys
// themselves, not at nodes, since the tree adds the key's offset.
bool int_less(void* context, const void* a, const void* b)
{
	++static_cast<comparisons*>(context)->count;
	return *static_cast<const int*>(a) < *static_cast<const int*>(b);
}

int nodes_made;
// Addresses are logged before the delete and afterwards only compared, never followed.
std::vector<tree_node*> nodes_destroyed;

// Keys divisible by 3 get bit 1, which the tree must keep from then on.
tree_node* make_int_node(const void* key)
{
	++nodes_made;
	int_node* node = new int_node{{0, nullptr, nullptr}, *static_cast<const int*>(key), false};
	if (node->key % 3 == 0) {
		// The bit shares parent_word with the parent's address, so relinking or recolouring a node
		// could lose it. marked remembers it outside that word, which lets check compare the two.
		node->link.parent_word = tree_node::kept_bit;
		node->marked = true;
	}
	return &node->link;
}

// The whole node is copied, its links into the source tree included. The tree's copy must replace
// them, which the copy test checks through the shape and the root's parent.
tree_node* clone_int_node(const tree_node* source)
{
	return &(new int_node(*reinterpret_cast<const int_node*>(source)))->link;
}

void destroy_int_node(tree_node* node)
{
	nodes_destroyed.push_back(node);
	delete reinterpret_cast<int_node*>(node);
}

int key_of(const tree_node* node)
{
	return reinterpret_cast<const int_node*>(node)->key;
}

const red_black_check check{key_of,
			    [](const tree_node* node) { return reinterpret_cast<const int_node*>(node)->marked; }};

class int_tree : public ::testing::Test {
protected:
	comparisons compared;
	// The offset counts from the start of int_node, which is also the address of link, so the tree
	// can find a key from a tree_node pointer.
	tree items{int_less, offsetof(int_node, key), &compared};

	void SetUp() override
	{
		nodes_made = 0;
		nodes_destroyed.clear();
	}
	// This also runs after tests that have already cleared the tree; clearing an empty tree
	// destroys nothing.
	void TearDown() override { items.clear(destroy_int_node); }

	tree_insert_result insert(int key) { return items.insert_unique(&key, make_int_node); }
	std::vector<int> keys_backwards()
	{
		std::vector<int> keys;
		// The walk starts at the header, whose predecessor is the largest node. Counting steps
		// with size() ends it at the smallest without stepping back onto the header.
		tree_node* position = items.end();
		for (uint32_t i = 0; i < items.size(); ++i) {
			tree::predecessor(position);
			keys.push_back(key_of(position));
		}
		return keys;
	}
};

TEST_F(int_tree, empty_tree_finds_nothing_and_inserts_without_comparing)
{
	int key = 5;
	EXPECT_EQ(items.end(), items.find(&key));
	EXPECT_EQ(items.end(), items.lower_bound(&key));
	EXPECT_EQ(items.end(), items.begin());
	// With no root the word holds no address, just its lowest bit. The same value is expected
	// after clear.
	EXPECT_EQ(1u, items.header.parent_word);
	tree_node* position = items.end();
	tree::predecessor(position);
	EXPECT_EQ(items.end(), position);
	// Only the insertion below is to be counted, not the lookups above.
	compared.count = 0;

	tree_insert_result result = insert(key);

	EXPECT_TRUE(result.inserted);
	EXPECT_EQ(0, compared.count);
	EXPECT_EQ(result.node, items.root());
	EXPECT_EQ(result.node, items.header.left);
	EXPECT_EQ(result.node, items.header.right);
	EXPECT_EQ("", check(items.header, items.count));
}

TEST_F(int_tree, clear_of_empty_tree_destroys_nothing)
{
	items.clear(destroy_int_node);
	EXPECT_TRUE(nodes_destroyed.empty());
	EXPECT_EQ("", check(items.header, items.count));
}

TEST_F(int_tree, present_key_gives_present_node_without_making_one)
{
	tree_insert_result first = insert(4);
	nodes_made = 0;

	tree_insert_result again = insert(4);

	EXPECT_FALSE(again.inserted);
	EXPECT_EQ(first.node, again.node);
	EXPECT_EQ(0, nodes_made);
	EXPECT_EQ(1u, items.size());
}

// Each sequence is checked against the rules after every insertion.
TEST_F(int_tree, insertion_orders_keep_the_rules)
{
	std::vector<std::vector<int>> sequences = {
		{1, 2, 3, 4, 5, 6, 7}, {7, 6, 5, 4, 3, 2, 1}, {4, 2, 6, 1, 3, 5, 7}, {1, 7, 2, 6, 3, 5, 4}};
	for (const std::vector<int>& sequence : sequences) {
		items.clear(destroy_int_node);
		for (int key : sequence) {
			ASSERT_TRUE(insert(key).inserted);
			ASSERT_EQ("", check(items.header, items.count)) << "after inserting " << key;
		}
		EXPECT_EQ(1, key_of(items.header.left));
		EXPECT_EQ(7, key_of(items.header.right));
		// Each sequence is a permutation of 1 to 7, so the backward walk is the same whatever
		// shape the insertion order gave.
		EXPECT_EQ((std::vector<int>{7, 6, 5, 4, 3, 2, 1}), keys_backwards());
	}
}

TEST_F(int_tree, long_random_insertions_keep_the_rules)
{
	std::mt19937 random(20261218);
	std::set<int> model;
	for (int step = 0; step < 3000; ++step) {
		// With 1500 possible keys, at least half of the 3000 steps repeat a key, so both outcomes
		// of insert are covered. The fixed seed gives the same sequence on every run.
		int key = static_cast<int>(random() % 1500);
		nodes_made = 0;
		tree_insert_result result = insert(key);
		bool is_new = model.insert(key).second;
		ASSERT_EQ(is_new, result.inserted) << "key " << key;
		ASSERT_EQ(is_new ? 1 : 0, nodes_made);
		ASSERT_EQ(key, key_of(result.node));
		ASSERT_EQ("", check(items.header, items.count)) << "after step " << step;
	}
	ASSERT_EQ(model.size(), items.size());
	std::vector<int> backwards = keys_backwards();
	EXPECT_TRUE(std::equal(backwards.begin(), backwards.end(), model.rbegin()));
}

TEST_F(int_tree, ascending_insertions_need_few_rotations_to_stay_shallow)
{
	for (int key = 0; key < 1024; ++key)
		insert(key);
	int depth = 0;
	// header.left is the smallest node. Climbing from it to the header counts the nodes on the
	// leftmost path, the root included. For 1024 nodes the bound is just above 20, hence 2 * 10.
	for (tree_node* node = items.header.left; node != &items.header; node = node->parent())
		++depth;
	// A red-black tree of n nodes is at most 2 log2(n + 1) deep.
	EXPECT_LE(depth, 2 * 10);
	EXPECT_EQ("", check(items.header, items.count));
}

TEST_F(int_tree, lower_bound_and_find)
{
	for (int key : {10, 20, 30})
		insert(key);
	struct row {
		int key;
		int lower_bound; // -1: the header
		bool found;
	};
	// A key between two others gives the next larger one, so 15 gives 20, while 35 lies past them
	// all and gives the header. find accepts the bound only when it equals the key.
	const row rows[] = {{5, 10, false}, {10, 10, true}, {15, 20, false}, {30, 30, true}, {35, -1, false}};
	for (const row& r : rows) {
		tree_node* bound = items.lower_bound(&r.key);
		if (r.lower_bound < 0) {
			EXPECT_EQ(items.end(), bound) << r.key;
		} else {
			EXPECT_EQ(r.lower_bound, key_of(bound)) << r.key;
		}
		tree_node* found = items.find(&r.key);
		EXPECT_EQ(r.found, found != items.end()) << r.key;
		if (r.found) {
			EXPECT_EQ(r.key, key_of(found));
		}
	}
}

TEST_F(int_tree, clear_hands_every_node_to_the_destroyer_once)
{
	std::vector<tree_node*> made;
	// 37 and 100 have no common factor, so the products modulo 100 give each key from 0 to 99
	// exactly once, in scattered order, and made holds 100 different nodes.
	for (int key = 0; key < 100; ++key)
		made.push_back(insert((key * 37) % 100).node);

	items.clear(destroy_int_node);

	// The order of destruction is left open, so both lists are sorted by address. Equality then
	// also rules out a node handed over twice.
	std::sort(made.begin(), made.end());
	std::sort(nodes_destroyed.begin(), nodes_destroyed.end());
	EXPECT_EQ(made, nodes_destroyed);
	EXPECT_EQ(nullptr, items.root());
	EXPECT_EQ(1u, items.header.parent_word);
	EXPECT_EQ("", check(items.header, items.count));
	EXPECT_TRUE(insert(1).inserted);
}

void expect_same_shape(const tree_node* a, const tree_node* b)
{
	// A failed assertion returns from this call alone. It also stops the descent where just one
	// side is null, before that side would be read.
	ASSERT_EQ(a == nullptr, b == nullptr);
	if (!a)
		return;
	EXPECT_NE(a, b);
	EXPECT_EQ(key_of(a), key_of(b));
	// Only the flag bits can be equal: the rest of the word is the parent's address, which differs
	// between the trees.
	EXPECT_EQ(a->parent_word & tree_node::flag_bits, b->parent_word & tree_node::flag_bits);
	expect_same_shape(a->left, b->left);
	expect_same_shape(a->right, b->right);
}

TEST_F(int_tree, copy_has_the_same_shape_colours_and_bits_in_its_own_nodes)
{
	std::mt19937 random(7);
	for (int i = 0; i < 200; ++i)
		insert(static_cast<int>(random() % 1000));
	comparisons copy_compared;
	tree copy(int_less, offsetof(int_node, key), &copy_compared);

	copy.copy(items, clone_int_node);

	// Copying follows the source's structure and needs no comparisons, which is why the copy has a
	// counter of its own.
	EXPECT_EQ(0, copy_compared.count);
	EXPECT_EQ(items.size(), copy.size());
	expect_same_shape(items.root(), copy.root());
	EXPECT_EQ(&copy.header, copy.root()->parent());
	EXPECT_EQ(key_of(items.header.left), key_of(copy.header.left));
	EXPECT_EQ(key_of(items.header.right), key_of(copy.header.right));
	EXPECT_EQ("", check(copy.header, copy.count));
	EXPECT_EQ("", check(items.header, items.count));
	// TearDown clears items only, so the copy's nodes are released here.
	copy.clear(destroy_int_node);
}

TEST(tree_assertion, insert_node_without_parent_aborts_with_the_line)
{
	comparisons compared;
	tree items(int_less, offsetof(int_node, key), &compared);
	// The node can live on the stack because both calls abort before it is linked. The first has a
	// null parent y, the second a null node z.
	int_node node{{0, nullptr, nullptr}, 1, false};
	EXPECT_ABORT(items.insert_node(false, nullptr, &node.link),
		     "^Assertion failed: y && z \\(tree\\.cpp: insert_node: [0-9]+\\)\n$");
	EXPECT_ABORT(items.insert_node(true, &items.header, nullptr), "Assertion failed: y && z ");
}

} // namespace
