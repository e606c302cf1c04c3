/*
 * Checks a vector that keeps just a begin and an end pointer, and asks the allocator for the
 * usable size of its block to know its capacity. A mem_ops_recorder logs the allocator calls, so
 * the tests can compare block sizes, growth order and releases. Plain elements grow through
 * realloc; elements with a mover, such as tracked, grow by malloc, one move per element and free.
 * The recorder is declared before the vectors, because they are destroyed in reverse order and
 * their releases must still reach it.
 */
#include "vector.hpp"

#include "mem_ops_recorder.hpp"
#include "slice.hpp"

#include <gtest/gtest.h>
#include <stdint.h>

#include <utility>
#include <vector>

// An element that knows its own address, so that a bytewise move would show.
// Its mover logs what it moved from where to where.
struct tracked {
	explicit tracked(int value) : value(value), self(this) {}
	// A copy takes its own address, not the other's, so self equals this in every properly
	// constructed element.
	tracked(const tracked& other) : value(other.value), self(this) {}
	~tracked()
	{
		EXPECT_EQ(self, this) << "element was moved by copying its bytes";
		destroyed.push_back(value);
		// Clearing self makes a second destruction of the same element fail the check above.
		self = nullptr;
	}

	int value;
	tracked* self;

	static inline std::vector<int> destroyed;
	static inline std::vector<int> moved;
};

// Moving builds a new element at the destination and ends the source without its destructor. The
// vector must therefore not destroy a source after moving it, or the null self fails the
// destructor's check.
void tracked_mover(void* destination, void* source)
{
	tracked* from = static_cast<tracked*>(source);
	EXPECT_EQ(from->self, from);
	tracked::moved.push_back(from->value);
	tracked* to = static_cast<tracked*>(placement_new(destination) tracked(from->value));
	(void)to;
	from->self = nullptr; // destroyed without the log: a move is no destruction
}

template <>
struct vector_element<tracked> {
	// This is what sends vector<tracked> down the path with a new block and element moves, in
	// place of realloc. It has to be declared before the first use of vector<tracked>.
	static constexpr element_mover mover = tracked_mover;
};

namespace {

std::vector<uint32_t> words_of(const vector<uint32_t>& words)
{
	return std::vector<uint32_t>(words.begin(), words.end());
}

std::vector<int> values_of(const vector<tracked>& elements)
{
	std::vector<int> values;
	for (const tracked& element : elements) {
		// Besides reading the values, this verifies that each element was built where it now lies.
		EXPECT_EQ(element.self, &element);
		values.push_back(element.value);
	}
	return values;
}

// The logs are static and shared by all tracked elements, so each test has to start with empty
// ones.
class tracked_vector : public testing::Test {
protected:
	void SetUp() override
	{
		tracked::destroyed.clear();
		tracked::moved.clear();
	}
};

TEST(vector, a_vector_is_its_two_pointers)
{
	EXPECT_EQ(sizeof(vector<uint32_t>), 2 * sizeof(void*));
	EXPECT_EQ(sizeof(vector<slice>), 2 * sizeof(void*));
	// The byte counts in these tests, such as 8 for a slice or a tracked, hold with four-byte
	// pointers: a pointer plus a four-byte value.
	EXPECT_EQ(sizeof(slice), 8u);
}

TEST(vector, first_push_back_asks_for_eight_bytes)
{
	mem_ops_recorder recorder;
	vector<uint32_t> words;
	EXPECT_EQ(words.capacity(), 0u);
	words.push_back(7);
	auto reallocs = recorder.of_kind(mem_ops_event::realloc);
	ASSERT_EQ(reallocs.size(), 1u);
	// One word needs 4 bytes, but requests are rounded up to a multiple of 8, which leaves room
	// for two.
	EXPECT_EQ(reallocs[0].size, 8u);
	// The first allocation goes through realloc as well, with a null block in place of an old one.
	EXPECT_EQ(reallocs[0].block, nullptr);
	EXPECT_EQ(reallocs[0].owner, &words) << "the vector is the owner";
	EXPECT_EQ(words.capacity(), 2u);
	EXPECT_EQ(words_of(words), std::vector<uint32_t>{7});
}

TEST(vector, push_back_doubles_the_element_count)
{
	mem_ops_recorder recorder;
	vector<uint32_t> words;
	for (uint32_t word = 0; word < 17; ++word)
		words.push_back(word * 3);
	// The counts go 2, 4, 8, 16, 32. The seventeenth word no longer fits into 64 bytes and brings
	// the last step to 128.
	EXPECT_EQ(recorder.allocation_sizes(), (std::vector<size_t>{8, 16, 32, 64, 128}));
	auto reallocs = recorder.of_kind(mem_ops_event::realloc);
	for (size_t index = 1; index < reallocs.size(); ++index)
		EXPECT_EQ(reallocs[index].block, reallocs[index - 1].result) << "grows the block in place";
	ASSERT_EQ(words.size(), 17u);
	for (uint32_t word = 0; word < 17; ++word)
		EXPECT_EQ(words[word], word * 3);
}

TEST(vector, capacity_is_the_whole_usable_size)
{
	mem_ops_recorder recorder;
	// The allocator now reports 4 usable bytes more than it was asked for, and the vector must
	// make use of them.
	recorder.padding = 4;
	vector<uint32_t> words;
	words.reserve(1); // asks 8, the allocator gives 12
	EXPECT_EQ(words.capacity(), 3u);
	words.push_back(1);
	words.push_back(2);
	words.push_back(3);
	EXPECT_EQ(recorder.allocation_sizes(), std::vector<size_t>{8});
	words.push_back(4);
	// Doubling starts from the real capacity of three, not from the two words once asked for: six
	// words are 24 bytes.
	EXPECT_EQ(recorder.allocation_sizes(), (std::vector<size_t>{8, 24})) << "room for six";
	EXPECT_EQ(words_of(words), (std::vector<uint32_t>{1, 2, 3, 4}));

	vector<slice> slices;
	slices.push_back(slice{"x", 1}); // 8 bytes asked, 12 usable
	EXPECT_EQ(slices.capacity(), 1u) << "rounded down to whole elements";
}

TEST(vector, reserve_rounds_up_to_eight_bytes_and_never_shrinks)
{
	struct {
		size_t elements;
		size_t asked;
	} cases[] = {{1, 8}, {2, 8}, {3, 16}, {4, 16}, {5, 24}, {255, 1024}};
	// The size is elements times 4, rounded up to 8: three words are 12 bytes and ask for 16, 255
	// words are 1020 and ask for 1024. The repeated call and reserve(0) must add no request, so
	// exactly one size is expected.
	for (const auto& c : cases) {
		mem_ops_recorder recorder;
		vector<uint32_t> words;
		words.reserve(c.elements);
		words.reserve(c.elements);
		words.reserve(0);
		EXPECT_EQ(recorder.allocation_sizes(), std::vector<size_t>{c.asked}) << c.elements << " elements";
	}
}

TEST(vector, resize_erases_the_tail_or_appends_zero_words)
{
	vector<uint32_t> words;
	words.push_back(5);
	words.push_back(6);
	words.resize(5);
	EXPECT_EQ(words_of(words), (std::vector<uint32_t>{5, 6, 0, 0, 0}));
	// A nonzero last word shows that resizing to the present size leaves the contents alone.
	words[4] = 9;
	words.resize(5);
	EXPECT_EQ(words_of(words), (std::vector<uint32_t>{5, 6, 0, 0, 9}));
	words.resize(2);
	EXPECT_EQ(words_of(words), (std::vector<uint32_t>{5, 6}));
	words.resize(3);
	EXPECT_EQ(words_of(words), (std::vector<uint32_t>{5, 6, 0})) << "the gap is zeroed again";
}

TEST(vector, insert_opens_a_gap_anywhere)
{
	const uint32_t range[] = {10, 11, 12};
	vector<uint32_t> words;
	// In a new vector end() is null, so insertion has to accept a null position and allocate
	// first.
	words.insert(words.end(), range, range + 3);
	EXPECT_EQ(words_of(words), (std::vector<uint32_t>{10, 11, 12}));
	words.insert(words.begin() + 1, 2, 7);
	EXPECT_EQ(words_of(words), (std::vector<uint32_t>{10, 7, 7, 11, 12}));
	// Growth may replace the block, which makes earlier positions useless. The returned pointer
	// refers to the gap in the current block, and it is compared with a begin() read after the
	// call.
	uint32_t* gap = words.insert(words.begin(), range + 2, range + 3);
	EXPECT_EQ(gap, words.begin());
	EXPECT_EQ(words_of(words), (std::vector<uint32_t>{12, 10, 7, 7, 11, 12}));
	words.insert(words.end(), 1, 99);
	EXPECT_EQ(words_of(words), (std::vector<uint32_t>{12, 10, 7, 7, 11, 12, 99}));
}

TEST(vector, inserting_nothing_allocates_nothing)
{
	mem_ops_recorder recorder;
	const uint32_t range[] = {1};
	{
		// The inner block ends the vector's life, so that its destructor's release is among the
		// events examined below.
		vector<uint32_t> words;
		words.insert(words.end(), 0, 5);
		words.insert(words.end(), range, range);
		EXPECT_EQ(words.data(), nullptr);
	}
	ASSERT_EQ(recorder.events.size(), 1u);
	EXPECT_EQ(recorder.events[0].kind, mem_ops_event::free);
	EXPECT_EQ(recorder.events[0].block, nullptr) << "a vector without storage releases a null block";
}

TEST(vector, erasing_keeps_the_block)
{
	mem_ops_recorder recorder;
	vector<uint32_t> words;
	for (uint32_t word = 1; word <= 5; ++word)
		words.push_back(word);
	uint32_t* begin = words.begin();
	// The call returns the position where the erased range began, even when the range is empty.
	EXPECT_EQ(words.erase(words.begin() + 2, words.begin() + 2), words.begin() + 2);
	EXPECT_EQ(words.size(), 5u) << "an empty range changes nothing";
	EXPECT_EQ(words.erase(words.begin() + 1, words.begin() + 3), words.begin() + 1);
	EXPECT_EQ(words_of(words), (std::vector<uint32_t>{1, 4, 5}));
	words.erase(words.begin(), words.end());
	EXPECT_EQ(words.begin(), begin);
	EXPECT_EQ(words.end(), begin);
	// Five pushes took the block to eight words, and erasing every element gives none of that
	// back.
	EXPECT_EQ(words.capacity(), 8u);
}

TEST(vector, construction_from_an_array_copies_the_whole_list)
{
	const uint32_t pairs[] = {19, 0, 28, 0, 30, 0};
	mem_ops_recorder recorder;
	// The count is in array elements, six words and not three pairs. The block is asked for once
	// at its full size of 24 bytes, without doubling steps.
	vector<uint32_t> table(pairs, 6);
	EXPECT_EQ(words_of(table), (std::vector<uint32_t>{19, 0, 28, 0, 30, 0}));
	EXPECT_EQ(recorder.allocation_sizes(), std::vector<size_t>{24});
}

TEST(vector, copies_are_made_element_by_element)
{
	vector<uint32_t> words;
	words.push_back(1);
	words.push_back(2);
	vector<uint32_t> copy(words);
	EXPECT_NE(copy.data(), words.data());
	EXPECT_EQ(words_of(copy), (std::vector<uint32_t>{1, 2}));
	vector<uint32_t> assigned;
	// The target holds a 9 beforehand, so assignment has to replace the old contents and not
	// append to them.
	assigned.push_back(9);
	assigned = words;
	EXPECT_EQ(words_of(assigned), (std::vector<uint32_t>{1, 2}));
}

TEST(vector, move_construction_announces_then_takes_the_storage)
{
	mem_ops_recorder recorder;
	vector<uint32_t> source;
	source.push_back(4);
	source.push_back(2);
	uint32_t* storage = source.data();
	// The lambda below captures nothing, so what it compares against has to be reachable through
	// statics.
	static vector<uint32_t>* seen_source;
	static uint32_t* expected_storage;
	seen_source = &source;
	expected_storage = storage;
	// The hook fixes the order of a move: the destination is emptied, on_move is called with both
	// addresses, and only then does the storage change hands.
	recorder.inspect_move = [](void* destination, void* moved_from) {
		auto* target = static_cast<vector<uint32_t>*>(destination);
		EXPECT_EQ(target->data_begin, nullptr) << "the destination is emptied first";
		EXPECT_EQ(target->data_end, nullptr);
		EXPECT_EQ(moved_from, seen_source);
		EXPECT_EQ(seen_source->data(), expected_storage) << "the source is still whole";
	};
	{
		vector<uint32_t> destination(std::move(source));
		EXPECT_EQ(destination.data(), storage);
		EXPECT_EQ(words_of(destination), (std::vector<uint32_t>{4, 2}));
		EXPECT_EQ(source.data(), nullptr);
		EXPECT_EQ(source.size(), 0u);
		ASSERT_EQ(recorder.of_kind(mem_ops_event::on_move).size(), 1u);
		EXPECT_EQ(recorder.of_kind(mem_ops_event::on_move)[0].owner, &destination);
	}
	// The destination released the block at the end of its scope, and the source no longer refers
	// to it.
	EXPECT_EQ(recorder.live_blocks(), 0u);
	recorder.events.clear();
	// The destructor is called by hand to watch it alone. A new vector is then built in the same
	// place, because the end of the test destroys source once more.
	source.~vector();
	ASSERT_EQ(recorder.events.size(), 1u);
	EXPECT_EQ(recorder.events[0].block, nullptr) << "the moved-from vector releases nothing";
	placement_new(&source) vector<uint32_t>();
}

TEST_F(tracked_vector, growth_with_a_mover_takes_a_new_block_and_moves_each_element)
{
	mem_ops_recorder recorder;
	{
		vector<tracked> elements;
		elements.push_back(tracked(1));
		// The first block: malloc, then the (null) old block is released.
		ASSERT_EQ(recorder.events.size(), 2u);
		EXPECT_EQ(recorder.events[0].kind, mem_ops_event::malloc);
		EXPECT_EQ(recorder.events[0].size, sizeof(tracked));
		EXPECT_EQ(recorder.events[1].kind, mem_ops_event::free);
		EXPECT_EQ(recorder.events[1].block, nullptr);
		elements.push_back(tracked(2));
		elements.push_back(tracked(3));
		EXPECT_EQ(recorder.allocation_sizes(), (std::vector<size_t>{8, 16, 32}));
		EXPECT_TRUE(recorder.of_kind(mem_ops_event::realloc).empty());
		// Growing from one to two elements moves 1; growing from two to four moves 1 and 2.
		EXPECT_EQ(tracked::moved, (std::vector<int>{1, 1, 2}));
		EXPECT_EQ(values_of(elements), (std::vector<int>{1, 2, 3}));
		// The temporaries passed to push_back have logged their own destruction. Clearing the log
		// leaves just what the vector destroys.
		tracked::destroyed.clear();
	}
	EXPECT_EQ(tracked::destroyed, (std::vector<int>{1, 2, 3})) << "destruction erases every element";
	EXPECT_EQ(recorder.live_blocks(), 0u);
}

TEST_F(tracked_vector, insert_moves_the_tail_up_from_the_last_element)
{
	vector<tracked> elements;
	// Room for eight keeps the insertion from growing the block, so the moves logged later are
	// those of the tail alone.
	elements.reserve(8);
	for (int value = 1; value <= 4; ++value)
		elements.push_back(tracked(value));
	tracked::moved.clear();
	elements.insert(elements.begin() + 1, 1, tracked(9));
	// The tail goes up by one slot, last element first: 4 to index 4, 3 to index 3, 2 to index 2.
	// Starting with 2 would build it over the 3 that has not moved yet.
	EXPECT_EQ(tracked::moved, (std::vector<int>{4, 3, 2}));
	EXPECT_EQ(values_of(elements), (std::vector<int>{1, 9, 2, 3, 4}));
}

TEST_F(tracked_vector, erase_destroys_the_range_and_moves_the_tail_down_in_order)
{
	vector<tracked> elements;
	for (int value = 1; value <= 5; ++value)
		elements.push_back(tracked(value));
	tracked::moved.clear();
	tracked::destroyed.clear();
	tracked* result = elements.erase(elements.begin() + 1, elements.begin() + 3);
	EXPECT_EQ(result, elements.begin() + 1);
	EXPECT_EQ(tracked::destroyed, (std::vector<int>{2, 3}));
	// Going down, the front of the tail moves first, into slots already vacated: 4 to index 1,
	// then 5 to index 2.
	EXPECT_EQ(tracked::moved, (std::vector<int>{4, 5}));
	EXPECT_EQ(values_of(elements), (std::vector<int>{1, 4, 5}));
}

TEST(vector, out_of_memory_while_reallocating_is_fatal)
{
	// The first push leaves room for two words, so resizing to three needs a larger block and
	// meets the failure in realloc.
	EXPECT_FATAL(
		{
			mem_ops_recorder recorder;
			vector<uint32_t> words;
			words.push_back(1);
			recorder.fail_allocations = true;
			words.resize(3);
		},
		"vector_base::reserve_raw out of memory");
}

TEST(vector, out_of_memory_for_a_new_block_is_fatal)
{
	// tracked has a mover, so this failure comes from malloc on the other growth path, with the
	// same message.
	EXPECT_FATAL(
		{
			mem_ops_recorder recorder;
			recorder.fail_allocations = true;
			vector<tracked> elements;
			elements.push_back(tracked(1));
		},
		"vector_base::reserve_raw out of memory");
}

// Element counts whose byte count, or whose block size rounded up to 8,
// would wrap around to a small size stop as out of memory, like the
// largest size that does not wrap, which no allocator can give.
TEST(vector, sizes_that_would_wrap_are_out_of_memory)
{
	struct growth_case {
		const char* name;
		void (*grow)();
	};
	// With N-bit sizes, SIZE_MAX / 4 + 1 words are 2^N bytes, which wraps to 0. SIZE_MAX / 4 words
	// are 2^N - 4 bytes and wrap only when rounded up to 8. (SIZE_MAX - 7) / 4 words still survive
	// the rounding.
	const growth_case cases[] = {
		{"reserve of the largest block", [] { vector<uint32_t>().reserve((SIZE_MAX - 7) / 4); }},
		{"reserve whose rounded size would wrap", [] { vector<uint32_t>().reserve(SIZE_MAX / 4); }},
		{"reserve whose byte count wraps", [] { vector<uint32_t>().reserve(SIZE_MAX / 4 + 1); }},
		{"resize whose gap wraps",
		 [] {
			 vector<uint32_t> words;
			 words.resize(2);
			 // Two words are present, so the gap is SIZE_MAX / 4 + 1 words, whose byte count alone
			 // wraps to 0.
			 words.resize(SIZE_MAX / 4 + 3);
		 }},
		{"resize whose gap and elements together wrap",
		 [] {
			 vector<uint32_t> words;
			 words.resize(2);
			 // Here the gap is 2^N - 8 bytes and does not wrap by itself, but the 8 bytes already
			 // in use bring the sum to 2^N.
			 words.resize(SIZE_MAX / 4 + 1);
		 }},
		{"growth with a mover whose rounded size would wrap",
		 [] {
			 vector<tracked> elements;
			 elements.push_back(tracked(1));
			 // reserve_raw takes bytes: SIZE_MAX - 3 is 2^N - 4, which rounds up to 2^N and wraps.
			 elements.reserve_raw(SIZE_MAX - 3, sizeof(tracked), tracked_mover);
		 }},
	};
	for (const growth_case& one : cases) {
		SCOPED_TRACE(one.name);
		// The cap of 1 << 20 bytes lets the small first pushes through while the request that does
		// not wrap still fails, whatever the real allocator could give.
		EXPECT_FATAL(
			{
				mem_ops_recorder recorder;
				recorder.largest_allocation = 1 << 20;
				one.grow();
			},
			"vector_base::reserve_raw out of memory");
	}
}

// A full vector of more than SIZE_MAX / 2 bytes, told by the usable size
// alone: its elements lie past the small block that it really has, where
// nothing is ever touched. Doubling it would wrap around.
template <typename T>
static void push_back_onto_a_full_half_of_the_address_space()
{
	mem_ops_recorder recorder;
	vector<T> elements;
	elements.push_back(T(1));
	// This is half the address space in whole elements. For four-byte elements with N-bit sizes it
	// is 2^(N-3) elements, or 2^(N-1) bytes, and twice that wraps to 0.
	size_t full = (SIZE_MAX / (2 * sizeof(T)) + 1) * sizeof(T);
	// Set after the first push, which needs the true size of its block.
	recorder.reported_usable = full;
	// In integers: a pointer index of more than half the address space is
	// itself out of bounds, which the sanitizer reports.
	elements.data_end = reinterpret_cast<uint8_t*>(reinterpret_cast<uintptr_t>(elements.data_begin) + full);
	// The end now equals the reported capacity, so this push has to grow and computes the doubled
	// size before any element is written.
	elements.push_back(T(2));
}

TEST(vector, push_back_whose_doubling_would_wrap_is_out_of_memory)
{
	EXPECT_FATAL(push_back_onto_a_full_half_of_the_address_space<uint32_t>(),
		     "vector_base::reserve_raw out of memory");
	EXPECT_FATAL(push_back_onto_a_full_half_of_the_address_space<uint8_t>(),
		     "vector_base::reserve_raw out of memory");
}

}
