/*
 * Checks set<string> by building it from arrays and reading its keys back through the tree.
 * Uniqueness, order and lookup come first, then copies, which must share neither nodes nor string
 * data with their source. The last test makes the allocation of a node fail and expects a fatal
 * message naming the step.
 */
#include "set.hpp"

#include "mem_ops_recorder.hpp"
#include "system_allocator.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> in_order(const set<string>& items)
{
	std::vector<std::string> keys;
	// Starts at the end position and steps back, largest key first; inserting at the front turns
	// that into ascending order. Counting to size() stops it at the smallest.
	tree_node* position = const_cast<tree_node*>(items.end());
	for (uint32_t i = 0; i < items.size(); ++i) {
		tree::predecessor(position);
		const string& key = set<string>::key(position);
		keys.insert(keys.begin(), std::string(key.data(), key.size()));
	}
	return keys;
}

TEST(string_set, repeated_string_is_dropped)
{
	const string strings[] = {"arm", "mipsbe", "arm"};
	set<string> items(strings, 3);
	EXPECT_EQ(2u, items.size());
	EXPECT_EQ((std::vector<std::string>{"arm", "mipsbe"}), in_order(items));
}

TEST(string_set, orders_bytes_as_signed_characters_and_prefixes_first)
{
	// As a signed character 0x80 is -128 and sorts before "a". 0xff is -1, so "a\xff" comes after
	// its prefix "a" but before "ab".
	const string strings[] = {"b", "ab", "\x80", "a", "", "a\xff"};
	set<string> items(strings, 6);
	EXPECT_EQ((std::vector<std::string>{"", "\x80", "a", "a\xff", "ab", "b"}), in_order(items));
}

TEST(string_set, membership)
{
	const string strings[] = {"powerpc", "e500"};
	set<string> items(strings, 2);
	struct row {
		const char* key;
		bool member;
	};
	const row rows[] = {{"powerpc", true}, {"e500", true}, {"power", false}, {"powerpc2", false}, {"", false}};
	for (const row& r : rows) {
		string key(r.key);
		EXPECT_EQ(r.member, items.contains(key)) << r.key;
		EXPECT_EQ(r.member, items.find(&key) != items.end()) << r.key;
	}
}

TEST(string_set, copy_owns_its_own_nodes_and_strings)
{
	const string strings[] = {"tile", "arm", "x86", "mmips", "mipsbe"};
	set<string> original(strings, 5);
	set<string> copy(original);
	EXPECT_EQ(in_order(original), in_order(copy));
	EXPECT_NE(original.begin(), copy.begin());
	EXPECT_NE(set<string>::key(original.begin()).data(), set<string>::key(copy.begin()).data());

	// If the copy shared nodes with the original, clearing the original would destroy the keys
	// read below.
	original.clear();
	EXPECT_EQ(0u, original.size());
	EXPECT_EQ(original.end(), original.begin());
	EXPECT_EQ((std::vector<std::string>{"arm", "mipsbe", "mmips", "tile", "x86"}), in_order(copy));
}

TEST(string_set, copy_of_an_empty_set_is_empty)
{
	set<string> empty;
	set<string> copy(empty);
	EXPECT_EQ(0u, copy.size());
	EXPECT_EQ(nullptr, copy.root());
}

TEST(string_set, out_of_memory_for_a_node_is_fatal)
{
	const string keys[] = {"a"};
	EXPECT_FATAL(
		{
			system_allocator_recorder recorder;
			recorder.failing_size = sizeof(set<string>::node);
			set<string> items(keys, 1);
		},
		"set<string>::make_node out of memory");
	// The original is built before the recorder is told to fail, so the failure hits the cloning
	// and not the first insertion.
	EXPECT_FATAL(
		{
			set<string> original(keys, 1);
			system_allocator_recorder recorder;
			recorder.failing_size = sizeof(set<string>::node);
			set<string> copy(original);
		},
		"set<string>::clone_node out of memory");
}

} // namespace
