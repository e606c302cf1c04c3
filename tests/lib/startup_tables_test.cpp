/*
 * Compares the mode table with a literal copy of its rows, drives the release of single handles
 * and of the whole handle table with objects that log their name, and checks the registry's
 * initial state, key order and node freeing. The two handle tests share the log released, so it is
 * cleared before each count. The handle table is global: its test first asserts that nothing has
 * touched it, then plants objects from its own stack, which destroy_handle_table must clear out
 * again before the test returns.
 */
#include "handle_table.hpp"
#include "mode_table.hpp"
#include "registry.hpp"
#include "system_allocator.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

typedef std::vector<std::pair<uint32_t, uint32_t>> pairs;

TEST(mode_table, holds_the_five_modes_in_order)
{
	struct row {
		const char* name;
		uint8_t flag;
		pairs expected;
	};
	// clang-format off
	const row rows[] = {
		{"advanced", 0, {{19, 0}, {28, 0}, {30, 0}, {29, 0}, {31, 0}}},
		{"home", 0, {{13, 0}, {14, 0}, {15, 0}, {18, 0}, {19, 0}, {20, 0}, {22, 0}, {23, 0}, {24, 0}, {26, 0},
			{27, 0}, {28, 0}, {30, 0}, {29, 0}, {31, 0}}},
		{"basic", 0, {{18, 0}, {19, 0}, {28, 0}, {30, 0}, {31, 0}, {27, 0}, {24, 0}, {23, 0}, {29, 0}, {14, 0}}},
		{"quarn", 0, {{19, 0}, {28, 1}, {30, 0}, {29, 0}, {31, 0}}},
		{"wex-home", 1, {{13, 1}, {14, 0}, {15, 0}, {18, 0}, {19, 0}, {20, 0}, {22, 0}, {23, 0}, {24, 0},
			{26, 0}, {27, 0}, {28, 0}, {30, 1}, {29, 0}, {31, 0}}},
	};
	// clang-format on
	ASSERT_EQ(5u, mode_table_size);
	// The size assertion above ends the test on a mismatch, so id cannot index past the five rows.
	for (uint32_t id = 0; id < mode_table_size; ++id) {
		const mode_entry& entry = mode_table[id];
		EXPECT_EQ(id, entry.id);
		EXPECT_EQ(rows[id].name, std::string(entry.name.pointer, entry.name.length));
		EXPECT_EQ(rows[id].flag, entry.flag) << rows[id].name;
		pairs got;
		// The comparison depends on order: "basic" starts with 18 and ends with 14, so a table
		// sorted by number would fail.
		for (const mode_pair& pair : entry.pairs)
			got.emplace_back(pair.number, pair.value);
		EXPECT_EQ(rows[id].expected, got) << rows[id].name;
	}
	EXPECT_EQ(14u, mode_table[4].pairs[1].number);
	EXPECT_EQ(0u, mode_table[4].pairs[1].value);
}

// Records each on_release under the object's name.
std::vector<std::string> released;

// Only on_release may be reached; the other three operations fail the test. The name is kept as a
// pointer, so it must outlive the object, as string literals do.
class named_object : public handle_object {
public:
	explicit named_object(const char* name) : name(name) {}
	void first_operation() override { ADD_FAILURE() << "first operation of " << name; }
	void second_operation() override { ADD_FAILURE() << "second operation of " << name; }
	void third_operation() override { ADD_FAILURE() << "third operation of " << name; }
	void on_release() override { released.push_back(name); }

private:
	const char* name;
};

TEST(handle_table, release_calls_only_for_flag_zero_with_an_object)
{
	named_object object("object");
	struct row {
		uint32_t flag;
		handle_object* object;
		size_t calls;
	};
	// Either a nonzero flag or a null object is enough to suppress the call, yet both fields must
	// be cleared in all four rows.
	const row rows[] = {{0, &object, 1}, {1, &object, 0}, {0, nullptr, 0}, {7, nullptr, 0}};
	for (const row& r : rows) {
		released.clear();
		object_handle handle{r.flag, r.object};
		handle.release();
		EXPECT_EQ(r.calls, released.size()) << "flag " << r.flag;
		EXPECT_EQ(0u, handle.flag);
		EXPECT_EQ(nullptr, handle.object);
		handle.release();
		EXPECT_EQ(r.calls, released.size()) << "a cleared handle calls nothing";
	}
}

TEST(handle_table, destroy_releases_from_the_last_record_second_handle_first)
{
	for (const handle_record& record : handle_table) {
		ASSERT_EQ(0u, record.word);
		ASSERT_EQ(0u, record.first.flag);
		ASSERT_EQ(nullptr, record.first.object);
		ASSERT_EQ(0u, record.second.flag);
		ASSERT_EQ(nullptr, record.second.object);
	}
	released.clear();
	destroy_handle_table();
	EXPECT_TRUE(released.empty()) << "the untouched table calls nothing";

	// The names count records from 1, so "record 65" is index 64. The flags stay at the zero
	// asserted above, which makes all four handles eligible for a call.
	named_object first_of_first("first of record 1"), second_of_first("second of record 1"),
		first_of_last("first of record 65"), second_of_last("second of record 65");
	handle_table[0].first.object = &first_of_first;
	handle_table[0].second.object = &second_of_first;
	handle_table[64].first.object = &first_of_last;
	handle_table[64].second.object = &second_of_last;
	destroy_handle_table();
	EXPECT_EQ((std::vector<std::string>{"second of record 65", "first of record 65", "second of record 1",
					    "first of record 1"}),
		  released);
	// A pointer left here would dangle once the objects go out of scope.
	EXPECT_EQ(nullptr, handle_table[0].first.object);
	EXPECT_EQ(nullptr, handle_table[64].second.object);
}

TEST(registry, is_built_empty)
{
	EXPECT_EQ(-1, registry.id);
	EXPECT_EQ(nullptr, registry.bytes.data_begin);
	EXPECT_EQ(nullptr, registry.bytes.data_end);
	EXPECT_EQ(0u, registry.entries.size());
	EXPECT_EQ(nullptr, registry.entries.root());
	EXPECT_EQ(registry.entries.end(), registry.entries.begin());
	EXPECT_EQ(sizeof(tree_node), registry.entries.key_offset);
	EXPECT_EQ(nullptr, registry.entries.context);
	EXPECT_EQ(&registry_key_less, registry.entries.key_less);
}

TEST(registry, keys_compare_unsigned)
{
	struct row {
		uint32_t a, b;
		bool less;
	};
	// As a signed number 0x80000000 would be negative and sort before 1; the fourth row therefore
	// fails under a signed comparison.
	const row rows[] = {{1, 2, true}, {2, 1, false}, {2, 2, false}, {1, 0x80000000, true}, {0xFFFFFFFF, 0, false}};
	for (const row& r : rows)
		EXPECT_EQ(r.less, registry_key_less(nullptr, &r.a, &r.b)) << r.a << " < " << r.b;
}

// The link comes first so that a tree_node pointer can be cast to the whole node, and the key
// follows at sizeof(tree_node), the key_offset the registry's tree is built with.
struct registry_node {
	tree_node link;
	uint32_t key;
};

tree_node* make_registry_node(const void* key)
{
	registry_node* node = static_cast<registry_node*>(calloc(1, sizeof(registry_node)));
	node->key = *static_cast<const uint32_t*>(key);
	return &node->link;
}

TEST(registry, tree_of_its_nodes_is_cleared_with_its_destroyer)
{
	registry_record local;
	std::vector<tree_node*> nodes;
	for (uint32_t key : {5u, 0x80000000u, 1u})
		nodes.push_back(local.entries.insert_unique(&key, make_registry_node).node);
	// The keys go in as 5, 0x80000000, 1: the tree begins at the smallest, and header.right is the
	// greatest in unsigned order.
	EXPECT_EQ(1u, reinterpret_cast<registry_node*>(local.entries.begin())->key);
	EXPECT_EQ(0x80000000u, reinterpret_cast<registry_node*>(local.entries.header.right)->key);
	system_allocator_recorder recorder;
	local.entries.clear(registry_free_node);
	registry_free_node(nullptr);
	// Three nodes give three frees, so the call with null must not have added one.
	size_t frees = recorder.freed_count;
	EXPECT_EQ(0u, local.entries.size());
	EXPECT_EQ(frees, 3u);
	for (tree_node* node : nodes)
		EXPECT_TRUE(recorder.was_freed(node));
}

} // namespace
