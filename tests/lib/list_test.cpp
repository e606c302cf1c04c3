/*
 * Checks the doubly linked ring under list. list_base links and unlinks nodes that the caller
 * provides, and list<T> adds allocated nodes that carry a value. The ring closes on an allocated
 * sentinel, which end_node() returns: in an empty list it points at itself, and a moved-from list
 * has none. The list_base tests link nodes held by the fixture and check them with numbers_of; the
 * list<T> tests use allocation recorders to count blocks or to make a chosen allocation fail.
 */
#include "list.hpp"

#include "mem_ops_recorder.hpp"
#include "string.hpp"
#include "system_allocator.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

struct numbered : list_node {
	int number;
};

// Walks forward and checks every backward link on the way.
std::vector<int> numbers_of(const list_base& items)
{
	std::vector<int> numbers;
	// The first node's prev must be the sentinel. On an empty list the loop does not run, and the
	// check after it requires the sentinel to point back at itself.
	list_node* previous = items.end_node();
	for (list_node* walk = items.first(); walk != items.end_node(); walk = walk->next) {
		EXPECT_EQ(walk->prev, previous) << "broken backward link";
		numbers.push_back(static_cast<numbered*>(walk)->number);
		previous = walk;
	}
	EXPECT_EQ(items.end_node()->prev, previous);
	return numbers;
}

std::vector<std::string> texts_of(const list<string>& names)
{
	std::vector<std::string> texts;
	for (const string& name : names)
		texts.push_back(std::string(name.data(), name.length()));
	return texts;
}

class linked : public testing::Test {
protected:
	linked()
	{
		for (int index = 0; index < 4; ++index)
			nodes[index].number = index + 1;
	}

	// Declared before items, so that the list is destroyed first and the nodes outlive it.
	numbered nodes[4];
	list_base items;
};

TEST_F(linked, a_new_list_is_empty)
{
	EXPECT_EQ(items.size(), 0u);
	EXPECT_EQ(items.first(), items.end_node());
	EXPECT_EQ(items.end_node()->prev, items.end_node());
	EXPECT_TRUE(items.empty());
}

TEST_F(linked, link_before_places_the_node_in_front_of_the_position)
{
	// There is no separate append: placing a node before the sentinel puts it at the back, and
	// placing it before first() makes it the new front.
	EXPECT_EQ(items.link_before(items.end_node(), &nodes[0]), &nodes[0]);
	items.link_before(items.end_node(), &nodes[2]);
	items.link_before(&nodes[2], &nodes[1]);
	items.link_before(items.first(), &nodes[3]);
	EXPECT_EQ(numbers_of(items), (std::vector<int>{4, 1, 2, 3}));
	EXPECT_EQ(items.size(), 4u);
}

TEST_F(linked, unlink_joins_the_neighbours_and_leaves_the_node_alone)
{
	for (numbered& node : nodes)
		items.link_before(items.end_node(), &node);
	// unlink returns the node that followed the removed one, which is the sentinel when the last
	// node goes.
	EXPECT_EQ(items.unlink(&nodes[1]), &nodes[2]);
	EXPECT_EQ(numbers_of(items), (std::vector<int>{1, 3, 4}));
	EXPECT_EQ(nodes[1].prev, &nodes[0]) << "the node keeps its own links";
	EXPECT_EQ(nodes[1].next, &nodes[2]);
	EXPECT_EQ(items.unlink(&nodes[3]), items.end_node());
	EXPECT_EQ(numbers_of(items), (std::vector<int>{1, 3}));
}

TEST_F(linked, unlinking_the_only_node_empties_the_list)
{
	items.link_before(items.end_node(), &nodes[0]);
	items.unlink(&nodes[0]);
	EXPECT_EQ(items.size(), 0u);
	EXPECT_EQ(items.first(), items.end_node());
	EXPECT_EQ(nodes[0].next, items.end_node());
	EXPECT_EQ(nodes[0].prev, items.end_node());
}

TEST_F(linked, unlink_range_detaches_first_up_to_last)
{
	for (numbered& node : nodes)
		items.link_before(items.end_node(), &node);
	// The range is half-open: first is removed and last stays. Equal ends therefore remove
	// nothing, and nodes[1] up to nodes[3] removes 2 and 3 but keeps 4.
	EXPECT_EQ(items.unlink_range(&nodes[2], &nodes[2]), &nodes[2]);
	EXPECT_EQ(numbers_of(items), (std::vector<int>{1, 2, 3, 4})) << "an empty range changes nothing";
	EXPECT_EQ(items.unlink_range(&nodes[1], &nodes[3]), &nodes[3]);
	EXPECT_EQ(numbers_of(items), (std::vector<int>{1, 4}));
	EXPECT_EQ(nodes[1].next, &nodes[2]) << "the detached chain keeps its links";
	EXPECT_EQ(nodes[2].next, &nodes[3]);
	items.unlink_range(items.first(), items.end_node());
	EXPECT_TRUE(items.empty());
}

TEST_F(linked, unlink_range_of_an_empty_list_changes_nothing)
{
	// In an empty list first() is the sentinel itself, so both ends of the range are the same
	// node.
	items.unlink_range(items.first(), items.end_node());
	EXPECT_EQ(items.first(), items.end_node());
	EXPECT_EQ(items.end_node()->prev, items.end_node());
}

TEST(list, string_nodes_are_three_words)
{
	// Two links and a string that is a single pointer. The list itself is just the pointer to its
	// sentinel, with no room for a count, so size() has to walk the ring.
	EXPECT_EQ(sizeof(list<string>::node), 3 * sizeof(void*));
	EXPECT_EQ(sizeof(list<string>), sizeof(void*));
}

TEST(list, push_back_moves_or_copies_the_string_in)
{
	mem_ops_recorder recorder;
	list<string> names;
	string moved("moved");
	const char* moved_bytes = moved.data();
	names.push_back(std::move(moved));
	// The one allocation recorded is the block that moved got when it was built. The sentinel was
	// created under the same recorder without being counted, so the count covers string blocks and
	// not list nodes.
	EXPECT_EQ(recorder.allocation_sizes().size(), 1u) << "moving in allocates no string block";
	EXPECT_EQ(names.front().data(), moved_bytes);
	// The moved-from string falls back to the shared empty block, so it no longer refers to the
	// bytes that the list now holds.
	EXPECT_EQ(moved.data(), string::empty_block.bytes);
	const string copied("copied");
	names.push_back(copied);
	EXPECT_NE(static_cast<list<string>::node*>(names.end_node()->prev)->value.data(), copied.data());
	EXPECT_EQ(texts_of(names), (std::vector<std::string>{"moved", "copied"}));
	names.clear();
}

TEST(list, clear_destroys_every_string_and_leaves_a_usable_list)
{
	mem_ops_recorder recorder;
	list<string> names;
	for (const char* name : {"system.zvp", "extra.zvp", "wifi.zvd"})
		names.push_back(string(name));
	EXPECT_EQ(names.size(), 3u);
	names.clear();
	EXPECT_EQ(names.size(), 0u);
	EXPECT_EQ(recorder.live_blocks(), 0u) << "every string block was released";
	// clear keeps the sentinel, so the list can be filled again at once.
	names.push_back(string("again"));
	EXPECT_EQ(texts_of(names), std::vector<std::string>{"again"});
	names.clear();
	names.clear();
	EXPECT_TRUE(names.empty());
}

TEST(list, pop_front_takes_the_first_element)
{
	list<string> names;
	names.push_back(string("a"));
	names.push_back(string("b"));
	names.pop_front();
	EXPECT_EQ(texts_of(names), std::vector<std::string>{"b"});
	names.pop_front();
	EXPECT_TRUE(names.empty());
}

TEST(list, pointer_payloads)
{
	int first = 1, second = 2;
	// The elements are bare pointers to locals: clear may free the nodes but must not touch what
	// they point to.
	list<int*> members;
	members.push_back(&first);
	members.push_back(&second);
	std::vector<int*> seen;
	for (int* member : members)
		seen.push_back(member);
	EXPECT_EQ(seen, (std::vector<int*>{&first, &second}));
	members.clear();
}

TEST(list, a_moved_from_list_has_no_sentinel_and_frees_nothing)
{
	// Raw storage lets the test call the destructor by hand while the recorder watches. An
	// ordinary local would be destroyed a second time at the end of the test.
	alignas(list<string>) unsigned char storage[sizeof(list<string>)];
	list<string>& names = *placement_new(storage) list<string>();
	names.push_back(string("kept"));
	// The move hands over the sentinel together with the chain, so names is left with a null
	// end_node().
	list<string> taken(std::move(names));
	EXPECT_EQ(texts_of(taken), std::vector<std::string>{"kept"});
	EXPECT_EQ(names.end_node(), nullptr);
	{
		system_allocator_recorder recorder;
		names.~list();
		EXPECT_EQ(recorder.freed_count, 0u);
	}
	taken.clear();
}

TEST(list, out_of_memory_for_the_sentinel_or_a_node_is_fatal)
{
	// failing_size selects the allocation that fails: the size of a bare list_node hits the
	// sentinel in the constructor, and the size of a full node hits push_back. In the second case
	// the list and the string are built before the recorder, so they are complete when the failure
	// comes.
	EXPECT_FATAL(
		{
			system_allocator_recorder recorder;
			recorder.failing_size = sizeof(list_node);
			list_base items;
		},
		"list::list out of memory");
	EXPECT_FATAL(
		{
			list<string> names;
			string name("a");
			system_allocator_recorder recorder;
			recorder.failing_size = sizeof(list<string>::node);
			names.push_back(static_cast<string&&>(name));
		},
		"list::push_back out of memory");
}

}
