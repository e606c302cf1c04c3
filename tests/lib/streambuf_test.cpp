/*
 * Exercises the base streambuf through two derived buffers. plain_buffer lets a test place the get
 * and put pointers directly and counts the calls that fall through to the base's virtual
 * operations. chunked_buffer supplies working underflow and overflow, so that bulk reads and
 * writes have to cross several small areas. The call counters show when the public operations use
 * the areas alone and when they turn to a virtual one.
 */
#include "streambuf.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

// A buffer that overrides nothing; the tests set its areas and count the
// virtual operations that reach the base.
class plain_buffer : public streambuf {
public:
	// The three pointers must lie in one array with begin <= next <= end; next - begin is the
	// number of bytes already consumed.
	void set_get(char* begin, char* next, char* end)
	{
		eback = begin;
		gptr = next;
		egptr = end;
	}
	void set_put(char* begin, char* next, char* end)
	{
		pbase = begin;
		pptr = next;
		epptr = end;
	}
	char* next_get() const { return gptr; }

	// Counts the call and then leaves the answer to the base, so the results tested are the base's
	// own.
	int uflow() override
	{
		++uflow_calls;
		return streambuf::uflow();
	}
	int pbackfail(int byte) override
	{
		++pbackfail_calls;
		return streambuf::pbackfail(byte);
	}
	int overflow(int byte) override
	{
		++overflow_calls;
		return streambuf::overflow(byte);
	}

	int uflow_calls = 0;
	int pbackfail_calls = 0;
	int overflow_calls = 0;
};

// Hands out its source in chunks through the get area and collects what it
// is given in chunks through the put area, each chunk one virtual call.
class chunked_buffer : public streambuf {
public:
	// chunk may be at most 64, the size of both arrays. sink_limit is not a cap on the stored
	// bytes: overflow compares it with the sink before appending.
	chunked_buffer(std::string source, size_t chunk, size_t sink_limit = 1000)
		: source(std::move(source))
		, chunk(chunk)
		, sink_limit(sink_limit)
	{
		set_empty_put_area();
	}

	// Returns the next byte without consuming it and refills only when the area is used up. With
	// chunk 3, "abcdefgh" arrives as 3, 3 and 2 bytes, and the call after that returns -1. The
	// cast to unsigned char keeps a byte 0xff apart from that -1.
	int underflow() override
	{
		++underflow_calls;
		if (gptr < egptr)
			return static_cast<unsigned char>(*gptr);
		if (handed_out == source.size())
			return -1;
		size_t n = std::min(chunk, source.size() - handed_out);
		source.copy(area, n, handed_out);
		handed_out += n;
		eback = gptr = area;
		egptr = area + n;
		return static_cast<unsigned char>(*gptr);
	}

	// Moves the full area and the extra byte to the sink together, so a chunk of 4 delivers 5
	// bytes per call. A refusal returns before anything is changed, and the waiting bytes stay in
	// the put area.
	int overflow(int byte) override
	{
		++overflow_calls;
		if (sink.size() >= sink_limit)
			return -1;
		sink.append(pbase, static_cast<size_t>(pptr - pbase));
		sink.push_back(static_cast<char>(byte));
		set_empty_put_area();
		return byte;
	}

	// Includes bytes still waiting in the put area, since those were accepted too.
	std::string drained() const { return sink + std::string(pbase, static_cast<size_t>(pptr - pbase)); }

	int underflow_calls = 0;
	int overflow_calls = 0;

private:
	void set_empty_put_area()
	{
		pbase = pptr = put_area;
		epptr = put_area + chunk;
	}

	std::string source;
	size_t chunk;
	size_t handed_out = 0;
	size_t sink_limit;
	std::string sink;
	char area[64];
	char put_area[64];
};

TEST(streambuf, a_buffer_without_areas_gives_end_of_file_and_takes_nothing)
{
	plain_buffer buffer;
	char bytes[10] = {};
	EXPECT_EQ(buffer.sgetc(), -1);
	EXPECT_EQ(buffer.sbumpc(), -1);
	EXPECT_EQ(buffer.sputc('a'), -1);
	EXPECT_EQ(buffer.sgetn(bytes, 10), 0);
	EXPECT_EQ(buffer.sputn("0123456789", 10), 0);
	EXPECT_EQ(buffer.in_avail(), 0);
	EXPECT_EQ(buffer.sync(), 0);
	EXPECT_EQ(buffer.showmanyc(), 0);
	EXPECT_EQ(buffer.setbuf(bytes, 10), &buffer);
}

TEST(streambuf, zero_byte_block_operations_call_nothing)
{
	// With no areas set, moving even one byte would have to go through uflow or overflow, so zero
	// counters prove that nothing was tried.
	plain_buffer buffer;
	char bytes[1];
	EXPECT_EQ(buffer.sgetn(bytes, 0), 0);
	EXPECT_EQ(buffer.sputn("a", 0), 0);
	EXPECT_EQ(buffer.uflow_calls, 0);
	EXPECT_EQ(buffer.overflow_calls, 0);
}

TEST(streambuf, bytes_come_back_as_0_to_255)
{
	// As a signed char '\xff' is -1, the same as end of file; it has to come back as 255 to be
	// told apart.
	char get_area[] = {'\xff', 'a'};
	char put_area[2];
	plain_buffer buffer;
	buffer.set_get(get_area, get_area, get_area + 2);
	buffer.set_put(put_area, put_area, put_area + 2);
	EXPECT_EQ(buffer.sgetc(), 255);
	EXPECT_EQ(buffer.sbumpc(), 255);
	// sgetc only looked at the byte and sbumpc took it, so one of the two is left.
	EXPECT_EQ(buffer.in_avail(), 1);
	EXPECT_EQ(buffer.sputc('\xff'), 255);
	EXPECT_EQ(put_area[0], '\xff');
}

TEST(streambuf, putting_back_a_byte)
{
	struct putback_case {
		const char* name;
		int consumed;
		char byte;
		int result;
		int next; // what the following sbumpc returns
	};
	// With two bytes consumed the previous one is 'b': putting back 'b' steps back and it is read
	// again, while 'x' does not match, goes to pbackfail and leaves the position at 'c'.
	const putback_case cases[] = {
		{"the previous byte comes back", 2, 'b', 'b', 'b'},
		{"another byte is refused", 2, 'x', -1, 'c'},
		{"nothing to step back over", 0, 'a', -1, 'a'},
	};
	for (const putback_case& c : cases) {
		SCOPED_TRACE(c.name);
		char area[] = {'a', 'b', 'c'};
		plain_buffer buffer;
		buffer.set_get(area, area + c.consumed, area + 3);
		EXPECT_EQ(buffer.sputbackc(c.byte), c.result);
		EXPECT_EQ(buffer.pbackfail_calls, c.result == -1 ? 1 : 0);
		EXPECT_EQ(buffer.sbumpc(), c.next);
	}
}

TEST(streambuf, base_seek_answers_only_a_tell_within_the_areas)
{
	struct seek_case {
		const char* name;
		int offset;
		int direction;
		int mode;
		int result;
	};
	// A tell is the distance of the next pointer from the start of its area: 3 on the get side and
	// 2 on the put side. The arrays stay uninitialised because only pointers are used.
	const seek_case cases[] = {
		{"tell of the get side", 0, streambuf::cur, streambuf::in, 3},
		{"tell of the put side", 0, streambuf::cur, streambuf::out, 2},
		{"tell of both sides is the put side", 0, streambuf::cur, streambuf::in | streambuf::out, 2},
		{"an offset", 1, streambuf::cur, streambuf::in, -1},
		{"from the start", 0, streambuf::beg, streambuf::in, -1},
		{"from the end", 0, streambuf::end, streambuf::out, -1},
	};
	for (const seek_case& c : cases) {
		SCOPED_TRACE(c.name);
		char get_area[8];
		char put_area[8];
		plain_buffer buffer;
		buffer.set_get(get_area, get_area + 3, get_area + 8);
		buffer.set_put(put_area, put_area + 2, put_area + 8);
		EXPECT_EQ(buffer.seekoff(c.offset, c.direction, c.mode), c.result);
	}
	plain_buffer buffer;
	EXPECT_EQ(buffer.seekpos(0, streambuf::in), -1);
}

TEST(streambuf, bulk_read_takes_whole_chunks_and_stops_at_the_end)
{
	struct read_case {
		const char* name;
		std::string source;
		int n;
		int result;
		int underflow_calls;
	};
	// Eight bytes take chunks of 3, 3 and 2 plus a fourth call that finds the end. Asking for 6
	// stops after two calls, with no look ahead for a third chunk.
	const read_case cases[] = {
		{"three chunks, then the end", "abcdefgh", 10, 8, 4},
		{"exactly what was asked", "abcdefgh", 6, 6, 2},
		{"an empty source", "", 4, 0, 1},
	};
	for (const read_case& c : cases) {
		SCOPED_TRACE(c.name);
		chunked_buffer buffer(c.source, 3);
		std::string got(static_cast<size_t>(c.n), '\0');
		EXPECT_EQ(buffer.sgetn(&got[0], c.n), c.result);
		EXPECT_EQ(got.substr(0, static_cast<size_t>(c.result)),
			  c.source.substr(0, static_cast<size_t>(c.result)));
		EXPECT_EQ(buffer.underflow_calls, c.underflow_calls);
	}
}

TEST(streambuf, bulk_write_fills_whole_chunks_and_stops_when_refused)
{
	struct write_case {
		const char* name;
		size_t sink_limit;
		int result;
		int overflow_calls;
		const char* taken;
	};
	// With an area of 4, 'e' overflows behind "abcd" and 'j' behind "fghi", so ten bytes need two
	// calls and leave the area empty.
	const write_case cases[] = {
		{"all taken", 1000, 10, 2, "abcdefghij"},
		// The first overflow takes five bytes, the next four fill the
		// area again, and the overflow with the tenth is refused.
		{"refused after the first chunk", 1, 9, 2, "abcdefghi"},
	};
	for (const write_case& c : cases) {
		SCOPED_TRACE(c.name);
		chunked_buffer buffer("", 4, c.sink_limit);
		EXPECT_EQ(buffer.sputn("abcdefghij", 10), c.result);
		EXPECT_EQ(buffer.overflow_calls, c.overflow_calls);
		EXPECT_EQ(buffer.drained(), c.taken);
	}
}

} // namespace
