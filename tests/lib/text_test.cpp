/*
 * Exercises byte and substring searches, token stepping and splitting over texts given as a
 * pointer and a length. Several tests run a table of inputs through one function and name the
 * failing row. Slices that come back point into the input text, so the text has to outlive them,
 * and parts_of copies them into standard strings for comparison. Failure takes different forms
 * from function to function: a null pointer, the end of the range, npos or false.
 */
#include "text.hpp"

#include "mem_ops_recorder.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// find and rfind answer with this when nothing matches, while find_byte gives a null pointer and
// search_range the end of its range.
const size_t not_found = string::npos;

std::vector<std::string> parts_of(const vector<slice>& parts)
{
	std::vector<std::string> texts;
	// The length bounds the copy because a slice has no terminating nul of its own: the part "a"
	// of "a\nb" is followed directly by the line end.
	for (const slice& part : parts)
		texts.push_back(std::string(part.pointer, part.length));
	return texts;
}

TEST(text, find_byte_gives_the_first_occurrence_among_count_bytes)
{
	const char data[] = "abcabc";
	EXPECT_EQ(find_byte(data, 6, 'c'), data + 2);
	EXPECT_EQ(find_byte(data, 2, 'c'), nullptr);
	EXPECT_EQ(find_byte(data, 0, 'a'), nullptr);
	// Seven bytes take in the array's terminating nul at index 6, so a nul is searched for like
	// any other byte.
	EXPECT_EQ(find_byte(data, 7, '\0'), data + 6);
}

TEST(text, search_range_finds_the_first_whole_needle)
{
	// clang-format off
	struct {
		const char* haystack;
		const char* needle;
		long expected; // index, or -1 for "the range's end"
	} cases[] = {
		{"hello", "", 0},
		{"hello", "llo", 2},
		{"aab", "ab", 1},
		{"abab", "bab", 1},
		{"ab", "abc", -1},
		{"abcabd", "abd", 3},
		{"xyz", "a", -1},
		{"", "a", -1},
	};
	// clang-format on
	for (const auto& c : cases) {
		const char* first = c.haystack;
		const char* last = first + strlen(first);
		const char* found = search_range(first, last, c.needle, strlen(c.needle));
		EXPECT_EQ(found, c.expected < 0 ? last : first + c.expected) << c.needle << " in " << c.haystack;
	}
}

TEST(text, search_range_never_reads_past_the_range)
{
	// The needle's first byte sits just before the end and the rest lies
	// beyond it: a search that compared past the end would find it.
	const char data[] = "xxab";
	EXPECT_EQ(search_range(data, data + 3, "ab", 2), data + 3);
}

TEST(text, find_table)
{
	struct {
		std::string data;
		std::string needle;
		// The search starts here. An empty needle matches at the start position as long as that is
		// not past the end: in "abc" 3 gives 3, but 4 gives npos.
		size_t position;
		size_t expected;
	} cases[] = {
		{"abcabc", "bc", 0, 1},
		{"abcabc", "bc", 2, 4},
		{"abcabc", "bc", 5, not_found},
		{"abc", "", 1, 1},
		{"abc", "", 3, 3},
		{"abc", "", 4, not_found},
		{"abc", "a", 4, not_found},
		{"abc", "bcd", 1, not_found},
		{"abc", "abcd", 0, not_found},
		{std::string("a\0b", 3), std::string("\0b", 2), 0, 1},
	};
	for (const auto& c : cases)
		EXPECT_EQ(find(c.data.data(), c.data.size(), c.needle.data(), c.position, c.needle.size()), c.expected)
			<< testing::PrintToString(c.needle) << " in " << testing::PrintToString(c.data) << " from "
			<< c.position;
}

TEST(text, rfind_table)
{
	struct {
		const char* data;
		char byte;
		// The last index that may match, itself included: in "a/b/c" 3 finds the slash at 3, and 2
		// finds the one at 1. A position past the end, such as 100, searches from the last byte.
		size_t position;
		size_t expected;
	} cases[] = {
		{"", 'a', not_found, not_found},
		{"", 'a', 0, not_found},
		{"a/b/c", '/', not_found, 3},
		{"a/b/c", '/', 3, 3},
		{"a/b/c", '/', 2, 1},
		{"a/b/c", '/', 0, not_found},
		{"a/b/c", 'a', 0, 0},
		{"a/b/c", 'c', 100, 4},
		{"name", '.', not_found, not_found},
		{"\xff\x7f", '\xff', not_found, 0},
	};
	for (const auto& c : cases)
		EXPECT_EQ(rfind(c.data, strlen(c.data), c.byte, c.position), c.expected)
			<< c.byte << " in " << c.data << " from " << c.position;
}

TEST(text, text_after_last_table)
{
	struct {
		const char* text;
		char separator;
		const char* expected;
	} cases[] = {
		{"dir/system-arm64.zvp", '.', "zvp"},
		{"dir/system-arm64.zvp", '/', "system-arm64.zvp"},
		{"a.b.zvd", '.', "zvd"},
		{"name", '.', "name"},
		{"ends.", '.', ""},
		{"", '.', ""},
	};
	for (const auto& c : cases) {
		// Without the separator the whole text comes back, while a separator at the very end
		// leaves an empty text.
		string after = text_after_last(string(c.text), c.separator);
		EXPECT_EQ(std::string(after.data(), after.size()), c.expected) << c.separator << " in " << c.text;
	}
}

TEST(text, next_token_walks_every_token_and_keeps_the_state_at_the_end)
{
	const char text[] = "one,,three,";
	const size_t length = strlen(text);
	// A null pointer marks the start of a walk. From then on the state is the current token, and
	// next_token continues behind it.
	slice state = {nullptr, 0};
	std::vector<std::string> tokens;
	while (next_token(text, length, ",", 1, state))
		tokens.push_back(std::string(state.pointer, state.length));
	// Two adjacent commas enclose an empty token, but the closing comma does not start a fourth
	// one.
	EXPECT_EQ(tokens, (std::vector<std::string>{"one", "", "three"}));
	EXPECT_EQ(state.pointer, text + 5) << "a failed step leaves the state as it was";
	EXPECT_EQ(state.length, 5u);
}

TEST(text, next_token_with_a_longer_delimiter)
{
	const char text[] = "a\r\nbc\r\n\r\nd";
	slice state = {nullptr, 0};
	std::vector<std::string> tokens;
	while (next_token(text, strlen(text), "\r\n", 2, state))
		tokens.push_back(std::string(state.pointer, state.length));
	EXPECT_EQ(tokens, (std::vector<std::string>{"a", "bc", "", "d"}));
}

TEST(text, next_token_finds_nothing_in_an_empty_text)
{
	const char text[] = "";
	slice state = {nullptr, 0};
	EXPECT_FALSE(next_token(text, 0, "\n", 1, state));
	EXPECT_EQ(state.pointer, nullptr);
}

TEST(text, split_at_line_ends)
{
	struct {
		std::string text;
		// When this many parts are reached, the last one keeps the rest with its delimiters: 2
		// splits "a\nb\nc" into "a" and "b\nc". Both 0 and npos mean no limit.
		size_t max_parts;
		std::vector<std::string> parts;
	} cases[] = {
		{"a\nb\n", string::npos, {"a", "b"}},
		{"\na\n\nb", string::npos, {"", "a", "", "b"}},
		{"\n", string::npos, {""}},
		{"no line end", string::npos, {"no line end"}},
		{"a\nb\nc", 2, {"a", "b\nc"}},
		{"a\nb\nc", 1, {"a\nb\nc"}},
		{"a\nb\nc", 0, {"a", "b", "c"}},
		{"a\nb\nc", 3, {"a", "b", "c"}},
		{"a\nb\n", 2, {"a", "b\n"}},
		{"DSCV\nname=x\narch=y\n", string::npos, {"DSCV", "name=x", "arch=y"}},
	};
	for (const auto& c : cases) {
		vector<slice> parts =
			split(slice{c.text.data(), static_cast<uint32_t>(c.text.size())}, "\n", 1, c.max_parts);
		EXPECT_EQ(parts_of(parts), c.parts) << testing::PrintToString(c.text) << " in at most " << c.max_parts;
		for (const slice& part : parts) {
			EXPECT_GE(part.pointer, c.text.data()) << "parts are views into the text";
			EXPECT_LE(part.pointer + part.length, c.text.data() + c.text.size());
		}
	}
}

TEST(text, split_of_an_empty_text_is_one_empty_part_at_the_text)
{
	const char text[] = "";
	vector<slice> parts = split(slice{text, 0}, "\n", 1, string::npos);
	// next_token finds nothing in an empty text, but split gives one part, whose pointer is the
	// text's and not null.
	ASSERT_EQ(parts.size(), 1u);
	EXPECT_EQ(parts[0].pointer, text);
	EXPECT_EQ(parts[0].length, 0u);
}

TEST(text, split_keeps_its_parts_in_a_vector_through_mem_ops)
{
	mem_ops_recorder recorder;
	const char text[] = "a\nb\nc";
	{
		// The inner block destroys the vector before live_blocks is read, while the recorder is
		// still in place to see the release.
		vector<slice> parts = split(slice{text, 5}, "\n", 1, 0);
		EXPECT_EQ(parts.size(), 3u);
		// One slice is 8 bytes: room for 1, then 2, then 4.
		EXPECT_EQ(recorder.allocation_sizes(), (std::vector<size_t>{8, 16, 32}));
	}
	EXPECT_EQ(recorder.live_blocks(), 0u);
}

}
