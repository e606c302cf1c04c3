/*
 * Tests a string that is a single pointer to a block holding a length word, the bytes and a NUL. A
 * recorder logs the allocations, frees and move announcements made while it exists, so most tests
 * check both the text and the exact traffic of blocks. Default and moved-from strings point to one
 * static empty block that must never be freed. The rest covers comparison, searching, decimal
 * formatting and the fatal stops when memory runs out.
 */
#include "string.hpp"

#include "mem_ops_recorder.hpp"

#include <gtest/gtest.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <string>
#include <utility>

namespace {

// Copies by length and not up to a NUL, so embedded NUL bytes take part in the comparisons.
std::string bytes_of(const string& text)
{
	return std::string(text.data(), text.length());
}

TEST(string, a_string_is_one_pointer_to_length_bytes_and_nul)
{
	EXPECT_EQ(sizeof(string), sizeof(void*));
	EXPECT_EQ(offsetof(string_block, length), 0u);
	EXPECT_EQ(offsetof(string_block, bytes), 4u);
	const string text("ab");
	uint32_t length;
	// The length word sits directly before the bytes, so it is read 4 bytes ahead of data().
	memcpy(&length, text.data() - 4, 4);
	EXPECT_EQ(length, 2u);
	// Comparing three bytes includes the terminating NUL.
	EXPECT_EQ(memcmp(text.data(), "ab", 3), 0);
}

TEST(string, default_string_shares_the_empty_block_and_allocates_nothing)
{
	mem_ops_recorder recorder;
	{
		// The inner scope runs the destructor before the events are checked, so a free of the
		// shared block would show up.
		string text;
		EXPECT_EQ(text.length(), 0u);
		EXPECT_EQ(text.capacity(), 0u);
		EXPECT_STREQ(text.c_str(), "");
		EXPECT_EQ(text.data(), string::empty_block.bytes);
	}
	EXPECT_TRUE(recorder.events.empty());
}

TEST(string, construction_asks_for_the_exact_rounded_block)
{
	struct {
		// A block is the length plus 5 (4 for the length word, 1 for the NUL), rounded up to a
		// multiple of 8. Length 3 gives exactly 8, length 4 gives 9 and so 16, and length 12 gives
		// 17 and so 24.
		size_t length;
		size_t asked;
	} cases[] = {{0, 8}, {3, 8}, {4, 16}, {11, 16}, {12, 24}, {19, 24}, {20, 32}};
	const std::string source(32, 'x');
	for (const auto& c : cases) {
		mem_ops_recorder recorder;
		{
			string text(source.data(), c.length);
			EXPECT_EQ(text.length(), c.length);
			EXPECT_EQ(text.capacity(), c.asked - 5) << "usable size less length word and NUL";
			EXPECT_EQ(text.c_str()[c.length], '\0');
			ASSERT_EQ(recorder.events.size(), 1u);
			EXPECT_EQ(recorder.events[0].owner, &text) << "the string is the owner";
		}
		EXPECT_EQ(recorder.allocation_sizes(), std::vector<size_t>{c.asked}) << c.length << " bytes";
		ASSERT_EQ(recorder.of_kind(mem_ops_event::free).size(), 1u);
		EXPECT_EQ(recorder.live_blocks(), 0u);
	}
}

TEST(string, empty_text_and_copy_of_an_empty_string_get_blocks_of_their_own)
{
	// Only default construction uses the shared block. The other two each ask for 8 bytes even
	// though they hold no text, which leaves room for 3.
	mem_ops_recorder recorder;
	string empty;
	string from_text("");
	string copy(empty);
	EXPECT_NE(from_text.data(), string::empty_block.bytes);
	EXPECT_NE(copy.data(), string::empty_block.bytes);
	EXPECT_EQ(recorder.allocation_sizes(), (std::vector<size_t>{8, 8}));
	EXPECT_EQ(copy.capacity(), 3u);
}

TEST(string, every_constructor_builds_its_bytes)
{
	// This array has no terminator, so only the constructor that takes a length may read it.
	const char with_nul[] = {'a', '\0', 'b'};
	const char range[] = "xyzzy";
	EXPECT_EQ(bytes_of(string("hello")), "hello");
	EXPECT_EQ(bytes_of(string(with_nul, 3)), std::string(with_nul, 3));
	EXPECT_EQ(bytes_of(string(range + 1, range + 4)), "yzz");
	EXPECT_EQ(bytes_of(string(4, '-')), "----");
	EXPECT_EQ(bytes_of(string(0, '-')), "");
	string original("copied");
	string copy(original);
	EXPECT_EQ(bytes_of(copy), "copied");
	EXPECT_NE(copy.data(), original.data()) << "copies never share a block";
}

TEST(string, reserve_on_the_shared_block_asks_at_least_24_bytes)
{
	struct {
		// The size is reserved + 5 rounded up to 8, but at least 24. So 0 and 19 both ask for 24,
		// 20 needs 25 and gets 32, and 28 needs 33 and gets 40.
		size_t reserved;
		size_t asked;
	} cases[] = {{0, 24}, {15, 24}, {19, 24}, {20, 32}, {27, 32}, {28, 40}};
	for (const auto& c : cases) {
		mem_ops_recorder recorder;
		{
			string text;
			text.reserve(c.reserved);
			EXPECT_EQ(text.capacity(), c.asked - 5);
			EXPECT_STREQ(text.c_str(), "");
		}
		EXPECT_EQ(recorder.allocation_sizes(), std::vector<size_t>{c.asked}) << "reserve " << c.reserved;
		auto frees = recorder.of_kind(mem_ops_event::free);
		ASSERT_EQ(frees.size(), 1u) << "the shared block is never released";
		EXPECT_NE(frees[0].block, nullptr);
	}
}

TEST(string, reserve_keeps_the_block_while_the_capacity_suffices)
{
	mem_ops_recorder recorder;
	recorder.padding = 3; // the allocator's usable size exceeds what was asked
	string text("abc");
	// 8 bytes were asked for and 11 are usable; less the 5 for length word and NUL, that leaves 6.
	EXPECT_EQ(text.capacity(), 6u);
	text.reserve(6);
	EXPECT_EQ(recorder.events.size(), 1u);
	// 7 + 5 rounds up to 16, but the minimum of 24 also holds for a string that already has its
	// own block.
	text.reserve(7);
	EXPECT_EQ(recorder.allocation_sizes(), (std::vector<size_t>{8, 24}));
	EXPECT_EQ(bytes_of(text), "abc");
	EXPECT_EQ(text.c_str()[3], '\0');
}

TEST(string, reserve_copies_into_the_new_block_and_then_releases_the_old)
{
	mem_ops_recorder recorder;
	string text("abc");
	void* old_block = recorder.events[0].result;
	text.reserve(40);
	// The order matters: the old block holds the text until it has been copied, so its free must
	// come last. 40 + 5 rounds up to 48.
	ASSERT_EQ(recorder.events.size(), 3u);
	EXPECT_EQ(recorder.events[1].kind, mem_ops_event::malloc);
	EXPECT_EQ(recorder.events[1].size, 48u);
	EXPECT_EQ(recorder.events[2].kind, mem_ops_event::free);
	EXPECT_EQ(recorder.events[2].block, old_block);
	EXPECT_EQ(recorder.events[2].owner, &text);
	EXPECT_EQ(bytes_of(text), "abc");
}

TEST(string, appending_grows_exactly_when_the_usable_size_is_exceeded)
{
	mem_ops_recorder recorder;
	string text("abc");
	// The fourth byte exceeds the room for 3 and moves to a 24-byte block. From then on each step
	// adds 8 bytes: the 20th byte needs 25 and gets 32, and the 52nd and last needs 57 and gets
	// 64.
	for (char byte = 'd'; byte <= 'z'; ++byte)
		text.append(&byte, &byte + 1);
	for (char byte = 'A'; byte <= 'Z'; ++byte)
		text.append(&byte, &byte + 1);
	EXPECT_EQ(bytes_of(text), "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ");
	// Room for 3, then 19, 27, 35, 43, 51 and 59 bytes: no doubling.
	EXPECT_EQ(recorder.allocation_sizes(), (std::vector<size_t>{8, 24, 32, 40, 48, 56, 64}));
	// Seven blocks were allocated and the last is still in use.
	EXPECT_EQ(recorder.of_kind(mem_ops_event::free).size(), 6u);
}

TEST(string, appending_nothing_leaves_a_default_string_on_the_shared_block)
{
	mem_ops_recorder recorder;
	string text;
	text.append("x", "x" + 0);
	text.append(string());
	EXPECT_EQ(text.data(), string::empty_block.bytes);
	EXPECT_TRUE(recorder.events.empty());
}

TEST(string, assigning_an_empty_range_gives_a_block_of_its_own)
{
	mem_ops_recorder recorder;
	string text;
	// Unlike an empty append, an empty assign leaves the shared block and asks for the minimum of
	// 24.
	text.assign("x", "x" + 0);
	EXPECT_NE(text.data(), string::empty_block.bytes);
	EXPECT_EQ(recorder.allocation_sizes(), std::vector<size_t>{24});
}

TEST(string, assignment_forms_replace_the_bytes)
{
	const char with_nul[] = {'p', '\0', 'q'};
	// Starts longer than the values assigned to it, so a stale length or leftover tail would show
	// in the comparisons.
	string text("a longer text than what follows");
	text.assign("short");
	EXPECT_EQ(bytes_of(text), "short");
	text.assign(with_nul, 3);
	EXPECT_EQ(bytes_of(text), std::string(with_nul, 3));
	text.assign(string("other"));
	EXPECT_EQ(bytes_of(text), "other");
	text = "plain";
	EXPECT_EQ(bytes_of(text), "plain");
	string source("copy me");
	text = source;
	EXPECT_EQ(bytes_of(text), "copy me");
	EXPECT_EQ(text.c_str()[7], '\0');
	text.append(string(" twice"));
	EXPECT_EQ(bytes_of(text), "copy me twice");
}

TEST(string, copy_assignment_to_itself_changes_nothing)
{
	string text("same");
	// Created after the string, so the list of events holds only what the assignment does.
	mem_ops_recorder recorder;
	const char* before = text.data();
	string& alias = text;
	text = alias;
	EXPECT_EQ(text.data(), before);
	EXPECT_EQ(bytes_of(text), "same");
	EXPECT_TRUE(recorder.events.empty());
}

TEST(string, move_construction_hands_the_block_on_and_announces_it)
{
	mem_ops_recorder recorder;
	string source("moved");
	const char* block_bytes = source.data();
	string destination(std::move(source));
	EXPECT_EQ(destination.data(), block_bytes);
	EXPECT_EQ(source.data(), string::empty_block.bytes);
	EXPECT_EQ(source.capacity(), 0u);
	auto moves = recorder.of_kind(mem_ops_event::on_move);
	ASSERT_EQ(moves.size(), 1u);
	EXPECT_EQ(moves[0].owner, &destination);
	// For an on_move event, block holds the address of the source string and not that of a memory
	// block.
	EXPECT_EQ(moves[0].block, &source);
	EXPECT_EQ(recorder.allocation_sizes().size(), 1u) << "moves never allocate";
}

TEST(string, move_assignment_announces_then_releases_the_target_block)
{
	mem_ops_recorder recorder;
	string target("old");
	string source("new");
	void* target_block = recorder.events[0].result;
	void* source_block = recorder.events[1].result;
	target = std::move(source);
	// Two constructions, the announcement and one free: the target's old block goes, while the
	// source's block is taken over without a copy.
	ASSERT_EQ(recorder.events.size(), 4u);
	EXPECT_EQ(recorder.events[2].kind, mem_ops_event::on_move);
	EXPECT_EQ(recorder.events[2].owner, &target);
	EXPECT_EQ(recorder.events[2].block, &source);
	EXPECT_EQ(recorder.events[3].kind, mem_ops_event::free);
	EXPECT_EQ(recorder.events[3].block, target_block);
	EXPECT_EQ(static_cast<const void*>(target.data()), static_cast<char*>(source_block) + 4);
	EXPECT_EQ(bytes_of(target), "new");
	EXPECT_EQ(source.data(), string::empty_block.bytes);
}

TEST(string, moving_a_string_into_itself_leaves_it_empty)
{
	mem_ops_recorder recorder;
	string text("gone");
	string& alias = text;
	// Self-move is not a no-op as self-copy is: the text is lost and its block freed, but the
	// string stays valid on the shared block.
	text = std::move(alias);
	EXPECT_EQ(text.data(), string::empty_block.bytes);
	EXPECT_EQ(text.length(), 0u);
	EXPECT_EQ(recorder.live_blocks(), 0u);
}

TEST(string, substr_clamps_position_and_count)
{
	// clang-format off
	struct {
		// A position at or past the end gives an empty string instead of an error, and a count
		// beyond the rest is cut: 1 and 100 on "abcde" leave 4 bytes.
		size_t position;
		size_t count;
		const char* expected;
	} cases[] = {
		{2, string::npos, "cde"},
		{0, 2, "ab"},
		{1, 100, "bcde"},
		{5, 1, ""},
		{9, string::npos, ""},
	};
	// clang-format on
	const string text("abcde");
	for (const auto& c : cases) {
		mem_ops_recorder recorder;
		string part = text.substr(c.position, c.count);
		EXPECT_EQ(bytes_of(part), c.expected) << c.position << ", " << c.count;
		EXPECT_NE(part.data(), string::empty_block.bytes) << "a block of its own, also when empty";
		EXPECT_EQ(recorder.allocation_sizes().size(), 1u);
	}
}

TEST(string, compare_ranges_orders_bytes_as_signed_characters)
{
	// clang-format off
	struct {
		std::string a;
		std::string b;
		// Exactly -1, 0 or 1. The first differing byte decides, and with equal prefixes the
		// shorter range is less. As signed characters \x80 is -128 and \xff is -1, so both sort
		// before 'a'.
		int expected;
	} cases[] = {
		{"a", "ab", -1},
		{"b", "ab", 1},
		{"", "", 0},
		{"\x80", "a", -1},
		{"a", "\xff", 1},
		{"abc", "abc", 0},
		{"abd", "abc", 1},
		{"ab", "", 1},
		{std::string("a\0b", 3), std::string("a\0c", 3), -1},
	};
	// clang-format on
	for (const auto& c : cases) {
		EXPECT_EQ(compare_ranges(c.a.data(), c.a.size(), c.b.data(), c.b.size()), c.expected)
			<< testing::PrintToString(c.a) << " against " << testing::PrintToString(c.b);
		// Swapping the ranges must flip the sign, which tests each row in both directions.
		EXPECT_EQ(compare_ranges(c.b.data(), c.b.size(), c.a.data(), c.a.size()), -c.expected);
	}
}

TEST(string, equality_and_order_follow_the_comparison)
{
	const string a_nul_b(std::string("a\0b", 3).data(), 3);
	EXPECT_FALSE(a_nul_b == "a") << "the text stops at its NUL, the string does not";
	EXPECT_FALSE("a" == a_nul_b);
	EXPECT_FALSE(a_nul_b == string("a"));
	EXPECT_TRUE(string("a") == "a");
	EXPECT_TRUE("a" == string("a"));
	EXPECT_TRUE(string("abc") == string("abc"));
	EXPECT_FALSE(string("abc") == string("abd"));
	EXPECT_TRUE(string("\x80") < string("a"));
	EXPECT_FALSE(string("a") < string("a"));
	EXPECT_TRUE(string("a") < string("ab"));
	// A full comparison result, where == and < above only show one side of it: 'c' is below 'd',
	// and "abc" is greater than its own prefix "ab".
	EXPECT_EQ(string("abc").compare("abd"), -1);
	EXPECT_EQ(string("abc").compare("ab", 2), 1);
}

TEST(string, out_of_memory_in_construction_is_fatal)
{
	EXPECT_FATAL(
		{
			mem_ops_recorder recorder;
			recorder.fail_allocations = true;
			string text("abc");
		},
		"string::allocateBlock out of memory");
}

TEST(string, out_of_memory_in_growth_is_fatal)
{
	// The string is built before allocations start to fail, so the failing request is the growth
	// from 3 to 7 bytes, past the capacity of 3.
	EXPECT_FATAL(
		{
			mem_ops_recorder recorder;
			string text("abc");
			const char more[] = "defg";
			recorder.fail_allocations = true;
			text.append(more, more + 4);
		},
		"string::reserve out of memory");
}

// From SIZE_MAX - 11 bytes on, the block size (length word, bytes, NUL,
// rounded up to 8) would wrap around to a small block; those sizes stop as
// out of memory like the largest one that does not wrap, which no
// allocator can give.
TEST(string, sizes_whose_block_size_would_wrap_are_out_of_memory)
{
	// SIZE_MAX - 12 plus 5 is SIZE_MAX - 7, already a multiple of 8, so it does not wrap. SIZE_MAX
	// - 11 wraps to 0 in the rounding, SIZE_MAX - 4 wraps to 0 in the addition, and SIZE_MAX wraps
	// to 4, which would round to a block of only 8.
	const size_t sizes[] = {SIZE_MAX - 12, SIZE_MAX - 11, SIZE_MAX - 4, SIZE_MAX};
	for (size_t size : sizes) {
		SCOPED_TRACE(size);
		EXPECT_FATAL(
			{
				mem_ops_recorder recorder;
				recorder.largest_allocation = 1 << 20;
				string text(size, 'x');
			},
			"string::allocateBlock out of memory");
		// Growth takes a path of its own with its own message, so the same sizes are tried there
		// as well.
		EXPECT_FATAL(
			{
				mem_ops_recorder recorder;
				recorder.largest_allocation = 1 << 20;
				string text("abc");
				text.reserve(size);
			},
			"string::reserve out of memory");
	}
}

TEST(string, find_and_rfind_search_the_string_bytes)
{
	const string path("/srv/packages/system-1.2.zvp");
	EXPECT_EQ(path.find("packages"), 5u);
	// The only match starts at 5, so a search from 6 must miss it.
	EXPECT_EQ(path.find("packages", 6), string::npos);
	EXPECT_EQ(path.find("missing"), string::npos);
	// One past the last slash is where the file name starts, here at 14.
	EXPECT_EQ(path.rfind('/') + 1, 14u);
	EXPECT_EQ(path.rfind('.'), 24u);
	EXPECT_EQ(string("no-slash").rfind('/') + 1, 0u) << "absent byte: what follows starts at 0";
	const string embedded(std::string("a\0bc", 4).data(), 4);
	EXPECT_EQ(embedded.find("bc"), 2u) << "the string's own NUL bytes are searched through";
}

TEST(string, decimal_text_of_signed_values)
{
	// The values around 4294967296 need more than 32 bits. The magnitude of INT64_MIN is one more
	// than INT64_MAX, so it cannot be formed by negating the signed value.
	struct {
		int64_t value;
		const char* expected;
	} cases[] = {
		{0, "0"},
		{-1, "-1"},
		{7, "7"},
		{1452, "1452"},
		{-40, "-40"},
		{4294967295LL, "4294967295"},
		{4294967296LL, "4294967296"},
		{-4294967296LL, "-4294967296"},
		{INT64_MAX, "9223372036854775807"},
		{INT64_MIN, "-9223372036854775808"},
	};
	for (const auto& c : cases) {
		string text = to_string(c.value);
		EXPECT_EQ(std::string(text.data(), text.length()), c.expected);
	}
	// The same edges for an int argument: INT32_MIN has no positive counterpart in 32 bits either.
	struct {
		int value;
		const char* expected;
	} narrow_cases[] = {{0, "0"}, {-5, "-5"}, {INT32_MAX, "2147483647"}, {INT32_MIN, "-2147483648"}};
	for (const auto& c : narrow_cases) {
		string text = to_string(c.value);
		EXPECT_EQ(std::string(text.data(), text.length()), c.expected);
	}
}

TEST(string, format_decimal_of_the_largest_magnitude)
{
	// The longest possible text: a sign and 20 digits. The first argument asks for the minus sign
	// and the second is the unsigned magnitude.
	string text = format_decimal(true, UINT64_MAX);
	EXPECT_EQ(std::string(text.data(), text.length()), "-18446744073709551615");
	string zero = format_decimal(true, 0);
	EXPECT_EQ(std::string(zero.data(), zero.length()), "0")
		<< "a zero magnitude is the single digit, whatever the flag";
}

}
