/*
 * Calls the entries of the mem_ops table directly to pin down their layout and their match with
 * the C library's allocator, then checks how fatal keeps its message and aborts.
 */
#include "mem_ops.hpp"

#include "expect_abort.hpp"
#include "fatal.hpp"

#include <gtest/gtest.h>
#include <malloc.h>
#include <stddef.h>
#include <string.h>

namespace {

TEST(mem_ops, the_table_holds_its_five_entries_in_order)
{
	const size_t word = sizeof(void*);
	// With 8-byte pointers, usable_size lies at 8, malloc at 32, and the whole table takes 40
	// bytes.
	EXPECT_EQ(offsetof(mem_ops_table, on_move), 0 * word);
	EXPECT_EQ(offsetof(mem_ops_table, usable_size), 1 * word);
	EXPECT_EQ(offsetof(mem_ops_table, free), 2 * word);
	EXPECT_EQ(offsetof(mem_ops_table, realloc), 3 * word);
	EXPECT_EQ(offsetof(mem_ops_table, malloc), 4 * word);
	EXPECT_EQ(sizeof(mem_ops_table), 5 * word);
}

TEST(mem_ops, default_entries_forward_to_the_system_allocator)
{
	int owner;
	EXPECT_EQ(mem_ops.usable_size(&owner, nullptr), 0u);
	void* block = mem_ops.malloc(&owner, 10);
	ASSERT_NE(block, nullptr);
	EXPECT_EQ(mem_ops.usable_size(&owner, block), malloc_usable_size(block));
	EXPECT_GE(mem_ops.usable_size(&owner, block), 10u);
	memset(block, 'x', 10);
	// The block may move, so the old pointer is replaced at once.
	block = mem_ops.realloc(&owner, block, 100);
	ASSERT_NE(block, nullptr);
	EXPECT_EQ(memcmp(block, "xxxxxxxxxx", 10), 0) << "realloc keeps the bytes";
	EXPECT_GE(mem_ops.usable_size(&owner, block), 100u);
	mem_ops.free(&owner, block);
	// Freeing null is allowed, as with the C library's free.
	mem_ops.free(&owner, nullptr);
	mem_ops.on_move(&owner, &owner);
}

TEST(mem_ops, realloc_of_no_block_allocates_one)
{
	void* block = mem_ops.realloc(nullptr, nullptr, 24);
	ASSERT_NE(block, nullptr);
	EXPECT_GE(mem_ops.usable_size(nullptr, block), 24u);
	mem_ops.free(nullptr, block);
}

TEST(mem_ops, nothing_is_fatal_before_something_fails)
{
	EXPECT_EQ(fatal_message, nullptr);
}

TEST(mem_ops, fatal_stores_the_message_and_aborts_without_printing_it)
{
	// The pattern matches empty output only, so a printed message would fail the test.
	EXPECT_ABORT(fatal("vector_base::reserve_raw out of memory"), "^$");
}

}
