/*
 * Checks fd_inbuf, a read-only stream buffer over a file descriptor, on real files, pipes and
 * descriptors that cannot be read. Tests compare the bytes delivered and also the kernel's file
 * position, which shows how much was read ahead. Small reads go through an area filled 240 bytes
 * at a time, while block reads of 128 bytes or more bypass it for what it does not already hold.
 * The byte read last stays available for one step back until a seek succeeds.
 */
#include "descriptor_fixtures.hpp"

#include "fd_inbuf.hpp"

#include <gtest/gtest.h>

namespace {

// Goes through unsigned char because the buffer returns bytes as non-negative values and keeps -1
// for failure.
int byte_at(const std::string& bytes, size_t index)
{
	return static_cast<unsigned char>(bytes[index]);
}

class fd_inbuf_test : public ::testing::Test {
protected:
	void SetUp() override { fd = file_with(contents); }
	void TearDown() override { close(fd); }

	// Compares from the start of the contents, so it fits only a buffer that has read nothing yet
	// from a file at offset 0.
	void consume(fd_inbuf& buffer, int count)
	{
		for (int i = 0; i < count; ++i)
			ASSERT_EQ(buffer.sbumpc(), byte_at(contents, static_cast<size_t>(i)));
	}

	std::string contents = pattern(1000);
	int fd = -1;
};

// The two block reads take both ways, 200 bytes directly and 10 through the area, and both must
// report 0.
TEST(fd_inbuf, an_empty_file_gives_end_of_file_and_no_put_back_byte)
{
	int fd = file_with("");
	fd_inbuf buffer(fd);
	char bytes[200];
	EXPECT_EQ(buffer.sgetc(), -1);
	EXPECT_EQ(buffer.sgetn(bytes, 200), 0);
	EXPECT_EQ(buffer.sgetn(bytes, 10), 0);
	EXPECT_EQ(buffer.sputbackc('\0'), -1);
	EXPECT_EQ(buffer.in_avail(), 0);
	close(fd);
}

TEST_F(fd_inbuf_test, refills_read_240_bytes)
{
	fd_inbuf buffer(fd);
	EXPECT_EQ(buffer.sgetc(), byte_at(contents, 0));
	EXPECT_EQ(file_position(fd), 240);
	EXPECT_EQ(buffer.in_avail(), 240);
	// Taking the last buffered byte does not read ahead. The next refill waits for the sgetc
	// below, which moves the position to 480.
	consume(buffer, 240);
	EXPECT_EQ(file_position(fd), 240);
	EXPECT_EQ(buffer.sgetc(), byte_at(contents, 240));
	EXPECT_EQ(file_position(fd), 480);
}

TEST_F(fd_inbuf_test, a_refill_keeps_the_last_byte_for_a_step_back)
{
	fd_inbuf buffer(fd);
	consume(buffer, 240);
	ASSERT_EQ(buffer.sgetc(), byte_at(contents, 240));

	// Any other byte is refused and the position stays.
	EXPECT_EQ(buffer.sputbackc(static_cast<char>(contents[239] + 1)), -1);
	EXPECT_EQ(buffer.sgetc(), byte_at(contents, 240));

	EXPECT_EQ(buffer.sputbackc(contents[239]), byte_at(contents, 239));
	EXPECT_EQ(buffer.sbumpc(), byte_at(contents, 239));
	EXPECT_EQ(buffer.sbumpc(), byte_at(contents, 240));
	// Only one byte of the previous area is kept.
	ASSERT_EQ(buffer.sputbackc(contents[240]), byte_at(contents, 240));
	// Byte 240 lies in the new area and 239 is the one kept from the old, so the step to 238 must
	// fail.
	ASSERT_EQ(buffer.sputbackc(contents[239]), byte_at(contents, 239));
	EXPECT_EQ(buffer.sputbackc(contents[238]), -1);
}

// The 10 buffered bytes come first and the other 290 are read directly, which puts the file at 240
// + 290 = 530.
TEST_F(fd_inbuf_test, a_large_read_takes_the_buffered_bytes_then_reads_the_rest_directly)
{
	fd_inbuf buffer(fd);
	consume(buffer, 230);
	ASSERT_EQ(buffer.in_avail(), 10);

	std::string got(300, '\0');
	EXPECT_EQ(buffer.sgetn(&got[0], 300), 300);
	EXPECT_EQ(got, contents.substr(230, 300));
	// 290 bytes went straight into the destination with nothing read ahead.
	EXPECT_EQ(file_position(fd), 530);
	EXPECT_EQ(buffer.in_avail(), 0);
	// A direct read also keeps its last byte for a step back, although the area never held it.
	EXPECT_EQ(buffer.sputbackc(contents[529]), byte_at(contents, 529));
	EXPECT_EQ(buffer.sbumpc(), byte_at(contents, 529));
	EXPECT_EQ(buffer.sbumpc(), byte_at(contents, 530));
}

TEST_F(fd_inbuf_test, block_reads_below_128_bytes_go_through_the_area)
{
	struct read_case {
		const char* name;
		int consumed;
		int n;
		off_t position_after;
	};
	// The size asked for decides, not what is left after the area is used up. With 200 bytes
	// consumed 40 remain: a request for 127 gets its other 87 through a refill, up to 480, but one
	// for 128 reads its other 88 directly, up to 240 + 88 = 328.
	const read_case cases[] = {
		{"127 bytes refill the area", 0, 127, 240},
		{"127 bytes cross into a second area", 200, 127, 480},
		{"128 bytes on an empty area are read directly", 0, 128, 128},
		{"128 bytes come from the area when it holds them", 1, 128, 240},
		{"128 bytes partly read directly", 200, 128, 328},
		{"a read to the end of the file", 0, 1200, 1000},
	};
	for (const read_case& c : cases) {
		SCOPED_TRACE(c.name);
		// The cases share one descriptor, so each starts by moving it back to the start.
		lseek(fd, 0, SEEK_SET);
		fd_inbuf buffer(fd);
		consume(buffer, c.consumed);
		std::string got(static_cast<size_t>(c.n), '\0');
		int expected = std::min(c.n, 1000 - c.consumed);
		EXPECT_EQ(buffer.sgetn(&got[0], c.n), expected);
		EXPECT_EQ(got.substr(0, static_cast<size_t>(expected)),
			  contents.substr(static_cast<size_t>(c.consumed), static_cast<size_t>(expected)));
		EXPECT_EQ(file_position(fd), c.position_after);
	}
}

TEST_F(fd_inbuf_test, seeks_count_from_the_next_unread_byte_and_empty_the_area)
{
	struct seek_case {
		const char* name;
		int consumed;
		bool absolute; // seekpos instead of seekoff
		int offset;
		int direction;
		int result;
	};
	// After 100 bytes the file itself stands at 240, so a relative seek must allow for the 140
	// unread ones: 240 - 140 - 16 = 84. Even a tell, a seek by 0, empties the area and moves the
	// file back to the unread byte.
	const seek_case cases[] = {
		{"tell after 5 of 240 bytes", 5, false, 0, streambuf::cur, 5},
		{"back 16 from the next unread byte", 100, false, -16, streambuf::cur, 84},
		{"forward past the area", 100, false, 300, streambuf::cur, 400},
		{"from the start", 50, false, 10, streambuf::beg, 10},
		{"from the end", 50, false, -10, streambuf::end, 990},
		{"to a position", 50, true, 500, streambuf::beg, 500},
	};
	for (const seek_case& c : cases) {
		SCOPED_TRACE(c.name);
		lseek(fd, 0, SEEK_SET);
		fd_inbuf buffer(fd);
		consume(buffer, c.consumed);
		int result = c.absolute ? buffer.seekpos(static_cast<unsigned>(c.offset), streambuf::in)
					: buffer.seekoff(c.offset, c.direction, streambuf::in);
		EXPECT_EQ(result, c.result);
		EXPECT_EQ(buffer.in_avail(), 0);
		EXPECT_EQ(file_position(fd), c.result);
		// No put-back byte survives a seek.
		EXPECT_EQ(buffer.sputbackc(contents[c.consumed - 1]), -1);
		EXPECT_EQ(buffer.sbumpc(), byte_at(contents, static_cast<size_t>(c.result)));
	}
}

// A pipe cannot seek, and bytes taken from it cannot be read again, so dropping the area on
// failure would lose "bcdef".
TEST(fd_inbuf, a_failed_seek_leaves_the_area_as_it_was)
{
	descriptor_pair pipe;
	make_pipe(pipe);
	write_fully(pipe.write_end, "abcdef");
	fd_inbuf buffer(pipe.read_end);
	ASSERT_EQ(buffer.sbumpc(), 'a');
	EXPECT_EQ(buffer.seekoff(0, streambuf::cur, streambuf::in), -1);
	EXPECT_EQ(buffer.seekpos(0, streambuf::in), -1);
	EXPECT_EQ(buffer.in_avail(), 5);
	EXPECT_EQ(buffer.sputbackc('a'), 'a');
	EXPECT_EQ(buffer.sbumpc(), 'a');
	EXPECT_EQ(buffer.sbumpc(), 'b');
}

// The stream has no separate error result: read_some gives 0 here, as at the end of a file, and
// the calls above it follow.
TEST(fd_inbuf, read_failures_other_than_interruptions_read_as_end_of_file)
{
	descriptor_pair empty_pipe;
	make_pipe(empty_pipe);
	set_nonblocking(empty_pipe.read_end, true);
	int directory = open("/", O_RDONLY | O_DIRECTORY);
	int write_only = open("/dev/null", O_WRONLY);
	struct failure_case {
		const char* name;
		int fd;
	};
	const failure_case cases[] = {
		{"empty non-blocking pipe", empty_pipe.read_end},
		{"directory", directory},
		{"write-only descriptor", write_only},
		{"closed descriptor", 1000},
	};
	for (const failure_case& c : cases) {
		SCOPED_TRACE(c.name);
		fd_inbuf buffer(c.fd);
		char bytes[200];
		EXPECT_EQ(buffer.read_some(bytes, 10), 0);
		EXPECT_EQ(buffer.sgetc(), -1);
		EXPECT_EQ(buffer.sgetn(bytes, 200), 0);
		EXPECT_EQ(buffer.sgetn(bytes, 20), 0);
	}
	close(directory);
	close(write_only);
}

// The handler is installed without SA_RESTART, so the sleeping read fails with EINTR. Taking that
// for the end of the file would cut the stream short, so both the refill and the direct read must
// try again.
TEST(fd_inbuf, an_interrupted_read_is_repeated)
{
	struct read_case {
		const char* name;
		int n; // 1: a refill of the area, else a block read
	};
	const read_case cases[] = {
		{"refill", 1},
		{"direct block read", 200},
	};
	for (const read_case& c : cases) {
		SCOPED_TRACE(c.name);
		descriptor_pair pipe;
		make_pipe(pipe);
		// Made anew for each case, which sets delivered back to false.
		interrupting_signal signal;
		std::string bytes = pattern(static_cast<size_t>(c.n), 5);
		fd_inbuf buffer(pipe.read_end);
		std::string got(static_cast<size_t>(c.n), '\0');
		int result = 0;
		// The signal hits while the read sleeps on the empty pipe; the bytes
		// come only afterwards.
		signal.interrupt_in(
			read_call, [&] { result = c.n == 1 ? buffer.sgetc() : buffer.sgetn(&got[0], c.n); },
			[&] { write_fully(pipe.write_end, bytes); });

		EXPECT_TRUE(interrupting_signal::delivered);
		if (c.n == 1) {
			EXPECT_EQ(result, byte_at(bytes, 0));
		} else {
			EXPECT_EQ(result, c.n);
			EXPECT_EQ(got, bytes);
		}
	}
}

// Writes fail with -1 or a count of 0, yet sync succeeds, as there is nothing to flush.
TEST(fd_inbuf, writing_is_refused)
{
	int fd = file_with("abc");
	fd_inbuf buffer(fd);
	EXPECT_EQ(buffer.sputc('x'), -1);
	EXPECT_EQ(buffer.sputn("xyz", 3), 0);
	EXPECT_EQ(buffer.sync(), 0);
	close(fd);
}

// The buffer does not own its descriptor: F_GETFD still works after it is gone, and closing stays
// with the caller.
TEST(fd_inbuf, destruction_leaves_the_descriptor_open)
{
	int fd = file_with("abc");
	{
		fd_inbuf buffer(fd);
		buffer.sgetc();
	}
	EXPECT_NE(fcntl(fd, F_GETFD), -1);
	close(fd);
}

} // namespace
