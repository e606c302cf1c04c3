/*
 * Drives ostream mostly against a recording_buffer, which keeps each block it is handed as a
 * separate item, so the tests see how output is split and not just its text. A stream formats an
 * item, passes it to its buffer and turns a refusal there into badbit, after which nothing more
 * gets through. The last two tests put a real descriptor behind an fd_outbuf to check failed and
 * complete writes.
 */
#include "descriptor_fixtures.hpp"
#include "recording_buffer.hpp"

#include "fd_outbuf.hpp"
#include "ostream.hpp"
#include "string.hpp"

#include <gtest/gtest.h>

#include <limits.h>

namespace {

using items = std::vector<std::string>;

TEST(ostream, formatted_items)
{
	struct format_case {
		const char* name;
		std::function<void(ostream&)> write;
		items written;
	};
	// clang-format off
	const format_case cases[] = {
		{"null text", [](ostream& s) { s << static_cast<const char*>(nullptr); }, {"(null)"}},
		{"text", [](ostream& s) { s << "abc"; }, {"abc"}},
		{"empty text", [](ostream& s) { s << ""; }, {}},
		{"zero", [](ostream& s) { s << 0; }, {"0"}},
		{"negative", [](ostream& s) { s << -5; }, {"-5"}},
		{"smallest int", [](ostream& s) { s << INT_MIN; }, {"-2147483648"}},
		{"largest unsigned", [](ostream& s) { s << 4294967295u; }, {"4294967295"}},
		{"hex", [](ostream& s) { s.setf(ios::hex, ios::dec | ios::hex | ios::oct); s << 255; }, {"ff"}},
		{"negative in hex is two's complement", [](ostream& s) { s.setf(ios::hex, 0x0E); s << -1; }, {"ffffffff"}},
		{"hex with showbase: the prefix is an item", [](ostream& s) {
			 // The prefix goes out as a block of its own before the digits.
			 s.setf(ios::hex | ios::showbase, 0x8E);
			 s << 255;
		 },
			{"0x", "ff"}},
		{"octal with showbase", [](ostream& s) {
			 s.setf(ios::oct | ios::showbase, 0x8E);
			 s << 8u;
		 },
			{"0", "10"}},
		{"octal wins over hex", [](ostream& s) { s.setf(ios::oct | ios::hex, 0x0E); s << 8; }, {"10"}},
		{"decimal without the dec bit", [](ostream& s) { s.setf(0, 0x0E); s << 42; }, {"42"}},
		{"showbase does nothing in decimal", [](ostream& s) { s.setf(ios::showbase, ios::showbase); s << 42; }, {"42"}},
		{"width pads before", [](ostream& s) { s.fill = '*'; s.width(5); s << "ab"; }, {"***", "ab"}},
		{"left pads after", [](ostream& s) {
			 // The width of 5 less two characters leaves three fill characters, sent as one block
			 // after the text.
			 s.fill = '*';
			 s.width(5);
			 s.setf(ios::left, ios::adjustfield);
			 s << "ab";
		 },
			{"ab", "***"}},
		{"text wider than the width", [](ostream& s) { s.width(2); s << "abc"; }, {"abc"}},
		{"text exactly the width", [](ostream& s) { s.width(3); s << "abc"; }, {"abc"}},
		{"number padded with spaces", [](ostream& s) { s.width(3); s << 7; }, {"  ", "7"}},
		{"width pads the base prefix only", [](ostream& s) {
			 // The width is used up by the first block: 6 less the two characters of "0x" gives
			 // four stars, and "ff" follows without padding. The whole is eight characters wide,
			 // not six.
			 s.fill = '*';
			 s.width(6);
			 s.setf(ios::hex | ios::showbase, 0x8E);
			 s << 255;
		 },
			{"****", "0x", "ff"}},
		{"string with a NUL is one item", [](ostream& s) { s << string("a\0b", 3); }, {std::string("a\0b", 3)}},
		{"padded string", [](ostream& s) { s.width(4); s << string("ab"); }, {"  ", "ab"}},
		{"print", [](ostream& s) { s.width(3); s.print("xy", 2); }, {" ", "xy"}},
	};
	// clang-format on
	for (const format_case& c : cases) {
		SCOPED_TRACE(c.name);
		recording_buffer buffer;
		ostream stream(&buffer);
		c.write(stream);
		// Compares block by block, so the right text split in another way also fails.
		EXPECT_EQ(buffer.items, c.written);
		EXPECT_EQ(stream.state, 0u);

		// Width and adjustment applied to one item only.
		EXPECT_EQ(stream.min_width, 0u);
		// Cases that set left must find the adjustment back at right.
		EXPECT_EQ(stream.flags & ios::adjustfield, static_cast<uint32_t>(ios::right));
		buffer.items.clear();
		// A width left over from the case would show here as an extra block of fill characters.
		stream << "x";
		EXPECT_EQ(buffer.items, items{"x"});
	}
}

TEST(ostream, the_reset_happens_also_on_a_bad_stream)
{
	recording_buffer buffer;
	ostream stream(&buffer);
	// Items on a bad stream write nothing but must still use up the width and adjustment, or these
	// would linger on the stream.
	stream.setstate(ios::badbit);
	stream.width(8);
	stream.setf(ios::left, ios::adjustfield);
	stream << "abc" << 5;
	EXPECT_TRUE(buffer.items.empty());
	EXPECT_EQ(stream.min_width, 0u);
	EXPECT_EQ(stream.flags & ios::adjustfield, static_cast<uint32_t>(ios::right));
}

TEST(ostream, endl_puts_a_line_feed_and_flushes_a_good_stream_only)
{
	struct endl_case {
		const char* name;
		uint32_t state;
		items written;
		int syncs;
	};
	const endl_case cases[] = {
		{"good stream", 0, {"\n"}, 1},
		{"end of file alone stops it", ios::eofbit, {}, 0},
		{"bad stream", ios::badbit, {}, 0},
	};
	for (const endl_case& c : cases) {
		SCOPED_TRACE(c.name);
		recording_buffer buffer;
		ostream stream(&buffer);
		// Any state bit set here is enough to hold back both the line feed and the flush.
		stream.setstate(c.state);
		stream << endl;
		EXPECT_EQ(buffer.items, c.written);
		EXPECT_EQ(buffer.sync_calls, c.syncs);
	}
}

TEST(ostream, failures_of_the_buffer_make_the_stream_bad)
{
	struct failure_case {
		const char* name;
		std::function<void(recording_buffer&)> break_buffer;
		std::function<void(ostream&)> operation;
	};
	const failure_case cases[] = {
		{"put refused", [](recording_buffer& b) { b.refuse_bytes = true; }, [](ostream& s) { s.put('a'); }},
		{"block refused", [](recording_buffer& b) { b.take_at_most = 0; }, [](ostream& s) { s << "abc"; }},
		{"flush failed", [](recording_buffer& b) { b.sync_result = -1; }, [](ostream& s) { s.flush(); }},
		{"endl's flush failed", [](recording_buffer& b) { b.sync_result = -1; }, [](ostream& s) { s << endl; }},
	};
	for (const failure_case& c : cases) {
		SCOPED_TRACE(c.name);
		recording_buffer buffer;
		ostream stream(&buffer);
		// The buffer is broken in one way for one operation: overflow returns -1, xsputn takes 0
		// bytes, or sync returns -1.
		c.break_buffer(buffer);
		c.operation(stream);
		EXPECT_EQ(stream.state, static_cast<uint32_t>(ios::badbit));

		// Nothing reaches the buffer any more.
		buffer.take_at_most = 1 << 30;
		// With the buffer working again, only the state kept in the stream can hold output back.
		buffer.refuse_bytes = false;
		buffer.sync_result = 0;
		// The failing endl case has already recorded its line feed and one sync, so both records
		// start afresh.
		buffer.items.clear();
		buffer.sync_calls = 0;
		stream << "more" << 1 << endl;
		stream.put('b').write("cd", 2).flush();
		EXPECT_TRUE(buffer.items.empty());
		EXPECT_EQ(buffer.sync_calls, 0);
	}
}

TEST(ostream, write_hands_the_rest_on_until_all_is_taken)
{
	recording_buffer buffer;
	buffer.take_at_most = 3;
	ostream stream(&buffer);
	// At most 3 bytes are taken per call, so 8 bytes need calls that take 3, 3 and 2. A short
	// count is not a failure as long as something is taken.
	stream.write("abcdefgh", 8);
	EXPECT_EQ(buffer.items, (items{"abc", "def", "gh"}));
	EXPECT_EQ(stream.state, 0u);
	stream.write("", 0);
	EXPECT_EQ(buffer.items.size(), 3u);
}

TEST(ostream, a_stream_without_a_buffer_is_bad_and_does_nothing)
{
	ostream stream(nullptr);
	EXPECT_EQ(stream.state, static_cast<uint32_t>(ios::badbit));
	// Each operation has to look at the state before it uses the buffer pointer, which is null
	// here.
	stream << "abc" << 1 << endl;
	stream.put('a').write("b", 1).flush();
	EXPECT_EQ(stream.state, static_cast<uint32_t>(ios::badbit));
}

ostream& tag(ostream& stream)
{
	// Returning the stream lets the chain of << go on after the manipulator.
	return stream << "[tag]";
}

TEST(ostream, a_manipulator_is_called_with_the_stream)
{
	recording_buffer buffer;
	ostream stream(&buffer);
	stream << "a" << tag << "b";
	EXPECT_EQ(buffer.items, (items{"a", "[tag]", "b"}));
}

TEST(ostream, destruction_neither_flushes_nor_deletes_the_buffer)
{
	// The buffer is declared outside the inner block so that it outlives the stream and can be
	// used after it.
	recording_buffer buffer;
	{
		ostream stream(&buffer);
		stream << "abc";
	}
	EXPECT_EQ(buffer.sync_calls, 0);
	buffer.sputn("still here", 10);
	EXPECT_EQ(buffer.joined(), "abcstill here");
}

TEST(ostream, a_descriptor_that_refuses_writes_drops_all_later_output)
{
	descriptor_pair pipe;
	make_pipe(pipe);
	fill_pipe(pipe.write_end);
	// On a full pipe a non-blocking write fails at once, where a blocking one would wait for a
	// reader.
	set_nonblocking(pipe.write_end, true);
	fd_outbuf buffer(pipe.write_end);
	ostream stream(&buffer);

	stream << "first line" << endl;
	EXPECT_EQ(stream.state, static_cast<uint32_t>(ios::badbit));
	// Once the pipe has room, a write would succeed, so the silence that follows comes from the
	// stream's badbit.
	drain(pipe.read_end);

	stream << "second line" << endl;
	EXPECT_EQ(drain(pipe.read_end), "");
	// The buffer still holds the first line, and only that.
	EXPECT_EQ(buffer.sync(), 0);
	// Calling sync on the buffer goes past the stream's state, and the bytes of the failed flush
	// are still there to be sent.
	EXPECT_EQ(drain(pipe.read_end), "first line\n");
}

TEST(ostream, a_line_leaves_in_one_write_at_endl)
{
	descriptor_pair socket;
	// Datagrams keep their boundaries, so each write arrives as one message and can be counted.
	make_datagram_pair(socket);
	fd_outbuf buffer(socket.write_end);
	ostream stream(&buffer);
	stream << "Booting device " << string("00:11:22:33:44:55") << " into setup mode";
	EXPECT_TRUE(take_messages(socket.read_end).empty());
	stream << endl << "next" << 42u << endl;
	EXPECT_EQ(take_messages(socket.read_end),
		  (items{"Booting device 00:11:22:33:44:55 into setup mode\n", "next42\n"}));
}

} // namespace
