/*
 * Checks the state word, the format fields and the buffer pointer of ios by reading and writing
 * them directly. The tests build a stream, attach a recording_buffer or none through init where
 * the buffer matters, and compare the fields after clear, setstate, setf or width. The last one
 * watches the system allocator to see what the destructor frees.
 */
#include "recording_buffer.hpp"

#include "ios.hpp"
#include "system_allocator.hpp"

#include <gtest/gtest.h>

#include <stdlib.h>

namespace {

TEST(ios, starts_decimal_unpadded_and_without_a_buffer)
{
	// init has not run here, so state is still 0 although rdbuf is null.
	ios stream;
	EXPECT_EQ(stream.flags, static_cast<uint32_t>(ios::dec));
	EXPECT_EQ(stream.precision, 6u);
	EXPECT_EQ(stream.min_width, 0u);
	EXPECT_EQ(stream.fill, ' ');
	EXPECT_EQ(stream.state, 0u);
	EXPECT_EQ(stream.rdbuf, nullptr);
	EXPECT_EQ(stream.owned_block, nullptr);
}

TEST(ios, a_stream_without_a_buffer_cannot_become_good)
{
	struct state_case {
		const char* name;
		bool with_buffer;
		uint32_t cleared_to;
		uint32_t state;
	};
	// badbit follows from the missing buffer: clear(0) still ends with badbit, and clear(eofbit)
	// with both bits. With a buffer, the state is just what clear was given.
	const state_case cases[] = {
		{"no buffer, cleared", false, 0, ios::badbit},
		{"no buffer, end of file", false, ios::eofbit, ios::badbit | ios::eofbit},
		{"buffer, cleared", true, 0, 0},
		{"buffer, failure", true, ios::failbit, ios::failbit},
	};
	for (const state_case& c : cases) {
		SCOPED_TRACE(c.name);
		recording_buffer buffer;
		ios stream;
		stream.init(c.with_buffer ? &buffer : nullptr);
		EXPECT_EQ(stream.state, c.with_buffer ? 0u : uint32_t(ios::badbit));
		stream.clear(c.cleared_to);
		EXPECT_EQ(stream.state, c.state);
	}
}

TEST(ios, init_leaves_the_format_alone_and_setstate_adds_bits)
{
	recording_buffer buffer;
	ios stream;
	stream.flags = ios::hex;
	stream.min_width = 4;
	stream.fill = '0';
	stream.init(&buffer);
	EXPECT_EQ(stream.flags, static_cast<uint32_t>(ios::hex));
	EXPECT_EQ(stream.min_width, 4u);
	EXPECT_EQ(stream.fill, '0');
	EXPECT_EQ(stream.rdbuf, &buffer);

	stream.setstate(ios::eofbit);
	stream.setstate(ios::failbit);
	EXPECT_EQ(stream.state, static_cast<uint32_t>(ios::eofbit | ios::failbit));
}

TEST(ios, setf_changes_only_the_bits_of_the_mask)
{
	ios stream;
	stream.flags = ios::dec | ios::left | ios::showbase;
	// dec lies inside the mask and is cleared, left and showbase lie outside it and stay; the
	// result is the flags from before the call.
	EXPECT_EQ(stream.setf(ios::hex, 0x0E), static_cast<uint32_t>(ios::dec | ios::left | ios::showbase));
	EXPECT_EQ(stream.flags, static_cast<uint32_t>(ios::hex | ios::left | ios::showbase));
	EXPECT_EQ(stream.setf(ios::right, ios::adjustfield),
		  static_cast<uint32_t>(ios::hex | ios::left | ios::showbase));
	EXPECT_EQ(stream.flags, static_cast<uint32_t>(ios::hex | ios::right | ios::showbase));
}

TEST(ios, width_returns_the_previous_width)
{
	ios stream;
	EXPECT_EQ(stream.width(7), 0u);
	EXPECT_EQ(stream.width(2), 7u);
	EXPECT_EQ(stream.min_width, 2u);
}

TEST(ios, destruction_releases_the_owned_block)
{
	ios* stream = new ios;
	void* block = malloc(32);
	stream->owned_block = block;
	system_allocator_recorder recorder;
	delete stream;
	EXPECT_TRUE(recorder.was_freed(block));
}

} // namespace
