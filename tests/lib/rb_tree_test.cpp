/*
 * Exercises rb_tree with nodes embedded in records that the fixture owns; the tree links them and
 * allocates none of them here. Small tests fix the results of single insertions and removals, and
 * a long random run compares the tree with a std::map. After the changes, red_black_check examines
 * the whole structure through the header and returns an empty string when it is sound.
 */
#include "rb_tree.hpp"

#include "red_black_check.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <map>
#include <random>
#include <type_traits>
#include <vector>

// Its nodes point at its header: a copy must not compile.
static_assert(!std::is_copy_constructible<rb_tree>::value && !std::is_copy_assignable<rb_tree>::value,
	      "rb_tree cannot be copied");

namespace {

// The node sits inside the record, not at its start, as in the server's
// records that belong to several trees.
struct record {
	int key;
	tree_node node;
	bool marked; // bit 1 set while linked
};

record* record_of(const tree_node* node)
{
	// Steps back from the node to the start of its record; with the node at offset 8, that is 8
	// bytes.
	return reinterpret_cast<record*>(reinterpret_cast<char*>(const_cast<tree_node*>(node)) -
					 offsetof(record, node));
}

bool record_less(const tree_node* a, const tree_node* b)
{
	return record_of(a)->key < record_of(b)->key;
}

int key_of(const tree_node* node)
{
	return record_of(node)->key;
}

// The marked field is the test's own note of bit 1, kept apart from the node so the two can be
// compared.
const red_black_check check{key_of, [](const tree_node* node) { return record_of(node)->marked; }};

// A node outside the tree has all its link words at zero, which is how is_linked can tell.
bool all_words_zero(const record& r)
{
	return r.node.parent_word == 0 && r.node.left == nullptr && r.node.right == nullptr;
}

class records : public ::testing::Test {
protected:
	rb_tree items;
	// The tree holds addresses into this vector, so it must not be resized while nodes are linked.
	std::vector<record> pool = std::vector<record>(400);

	void SetUp() override
	{
		items.set_empty();
		for (record& r : pool)
			r = record{};
	}
	tree_insert_result insert(record& r, int key)
	{
		// The key may change while the node is still linked under its old one; insert_unique has
		// to unlink the node itself before searching for the new place.
		r.key = key;
		r.marked = false;
		return items.insert_unique(record_less, &r.node);
	}
	std::string checked() { return check(items.header, items.count); }
};

TEST_F(records, first_node_becomes_black_root_leftmost_and_rightmost)
{
	EXPECT_EQ("", checked());
	tree_insert_result result = insert(pool[0], 5);
	EXPECT_TRUE(result.inserted);
	EXPECT_EQ(&pool[0].node, result.node);
	EXPECT_EQ(&pool[0].node, items.root());
	EXPECT_FALSE(pool[0].node.is_red());
	EXPECT_EQ(&pool[0].node, items.header.left);
	EXPECT_EQ(&pool[0].node, items.header.right);
	EXPECT_EQ(1u, items.count);
	EXPECT_EQ("", checked());
}

TEST_F(records, unlinked_node_with_an_equal_key_stays_out)
{
	insert(pool[0], 5);
	insert(pool[1], 7);
	tree_insert_result result = insert(pool[2], 5);
	EXPECT_FALSE(result.inserted);
	EXPECT_EQ(&pool[0].node, result.node);
	EXPECT_TRUE(all_words_zero(pool[2]));
	EXPECT_EQ(2u, items.count);
	EXPECT_EQ("", checked());
}

TEST_F(records, linked_node_with_a_changed_key_moves)
{
	for (int i = 0; i < 10; ++i)
		insert(pool[i], i * 10);
	// Key 0 becomes 95, so the node goes from leftmost to rightmost and key 10 takes over as
	// leftmost. The count stays at 10, as this is a move.
	tree_insert_result result = insert(pool[0], 95);
	EXPECT_TRUE(result.inserted);
	EXPECT_EQ(10u, items.count);
	EXPECT_EQ(&pool[0].node, items.header.right);
	EXPECT_EQ(&pool[1].node, items.header.left);
	EXPECT_EQ("", checked());
}

TEST_F(records, linked_node_whose_key_now_equals_another_leaves_the_tree)
{
	for (int i = 0; i < 10; ++i)
		insert(pool[i], i * 10);
	// Key 30 becomes 50, which pool[5] already holds. The node has left its old place and gets no
	// new one, so 9 remain.
	tree_insert_result result = insert(pool[3], 50);
	EXPECT_FALSE(result.inserted);
	EXPECT_EQ(&pool[5].node, result.node);
	EXPECT_TRUE(all_words_zero(pool[3]));
	EXPECT_EQ(9u, items.count);
	EXPECT_EQ("", checked());
}

TEST_F(records, erasing_the_only_node_empties_the_tree)
{
	insert(pool[0], 1);
	items.erase(&pool[0].node);
	EXPECT_EQ(nullptr, items.root());
	// The root's address is gone from the header's word and only the red mark is left, which the
	// checker demands of a header.
	EXPECT_EQ(1u, items.header.parent_word);
	EXPECT_EQ(&items.header, items.header.left);
	EXPECT_EQ(&items.header, items.header.right);
	EXPECT_EQ(0u, items.count);
	EXPECT_TRUE(all_words_zero(pool[0]));
}

TEST_F(records, erasing_the_leftmost_with_a_right_child_makes_that_child_leftmost)
{
	insert(pool[0], 10);
	insert(pool[1], 20);
	// Makes sure the erased node really is a leftmost one with a right child.
	ASSERT_EQ(&pool[1].node, pool[0].node.right);
	items.erase(&pool[0].node);
	EXPECT_EQ(&pool[1].node, items.header.left);
	EXPECT_EQ(&pool[1].node, items.header.right);
	EXPECT_EQ("", checked());
}

TEST_F(records, erasing_a_node_with_two_children_keeps_leftmost_and_rightmost)
{
	for (int i = 0; i < 7; ++i)
		insert(pool[i], i * 10);
	tree_node* root = items.root();
	// With children on both sides the root is neither smallest nor largest, so both ends must stay
	// as they are.
	ASSERT_TRUE(root->left && root->right);
	items.erase(root);
	EXPECT_EQ(&pool[0].node, items.header.left);
	EXPECT_EQ(&pool[6].node, items.header.right);
	EXPECT_EQ(6u, items.count);
	EXPECT_EQ("", checked());
}

// Random insertions, removals and re-insertions with changed keys, checked
// against a model and the rules after every step. Linked nodes get bit 1
// now and then; it must survive everything but the removal of its node.
TEST_F(records, long_random_sequences_keep_the_rules)
{
	for (unsigned seed : {1u, 2u, 3u}) {
		// Each seed starts with an empty tree and cleared records, since nodes still linked from
		// an earlier run would spoil the model.
		SetUp();
		std::mt19937 random(seed);
		std::map<int, record*> model;
		for (int step = 0; step < 6000; ++step) {
			record& r = pool[random() % pool.size()];
			// 400 records share 600 possible keys, so both free and taken keys turn up often.
			int key = static_cast<int>(random() % 600);
			unsigned action = random() % 4;
			bool linked = r.node.is_linked();
			if (linked && action == 0) {
				model.erase(r.key);
				items.erase(&r.node);
				r.marked = false;
				ASSERT_TRUE(all_words_zero(r));
			} else {
				// The old key leaves the model before the lookup, and before insert overwrites it.
				// Otherwise a record drawing its own key again, say 7 for 7, would look like a
				// duplicate of itself.
				if (linked)
					model.erase(r.key);
				auto present = model.find(key);
				record* equal = present == model.end() ? nullptr : present->second;
				tree_insert_result result = insert(r, key);
				if (equal) {
					ASSERT_FALSE(result.inserted);
					ASSERT_EQ(&equal->node, result.node);
					ASSERT_TRUE(all_words_zero(r));
				} else {
					ASSERT_TRUE(result.inserted);
					model[key] = &r;
					if (random() % 3 == 0) {
						// Set directly in the word that also holds the parent link and colour, so
						// relinking and recolouring must preserve it.
						r.node.parent_word |= tree_node::kept_bit;
						r.marked = true;
					}
				}
			}
			ASSERT_EQ(model.size(), items.count) << "step " << step;
			ASSERT_EQ("", checked()) << "seed " << seed << " step " << step;
		}
		for (const record& r : pool) {
			if (!r.node.is_linked()) {
				ASSERT_TRUE(all_words_zero(r));
			}
		}
		// Empty it node by node, the rules holding all the way down.
		while (items.root()) {
			// Taking the root each time makes removals of nodes with two children frequent.
			items.erase(items.root());
			ASSERT_EQ("", checked());
		}
	}
}

} // namespace
