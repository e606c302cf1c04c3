#include "descriptor_fixtures.hpp"

#include "fd_outbuf.hpp"

#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <unistd.h>

namespace {

// The descriptor whose writes return 0 on this thread (-1: none).
thread_local int zero_writes_fd = -1;

} // namespace

// Stands in for the system library's write on every write call of this
// program, the support library's included: the kernel itself returns 0 for
// no descriptor that a test can make.
extern "C" ssize_t write(int fd, const void* source, size_t n)
{
	if (fd == zero_writes_fd)
		return 0;
	return syscall(SYS_write, fd, source, n);
}

namespace {

// Runs the work on a thread of its own on which every write to the
// descriptor returns 0 without writing anything.
void with_writes_returning_zero(int fd, const std::function<void()>& work)
{
	std::thread worker([&] {
		zero_writes_fd = fd;
		// A write now reports 0 bytes.
		ASSERT_EQ(::write(fd, "x", 1), 0);
		work();
	});
	worker.join();
}

class fd_outbuf_test : public ::testing::Test {
protected:
	void SetUp() override { make_datagram_pair(socket); }

	descriptor_pair socket;
};

TEST_F(fd_outbuf_test, full_put_area_and_one_more_byte_leave_in_one_write_of_256)
{
	fd_outbuf buffer(socket.write_end);
	std::string bytes = pattern(256);
	for (int i = 0; i < 255; ++i)
		ASSERT_EQ(buffer.sputc(bytes[i]), static_cast<unsigned char>(bytes[i]));
	EXPECT_TRUE(take_messages(socket.read_end).empty());

	EXPECT_EQ(buffer.sputc(bytes[255]), static_cast<unsigned char>(bytes[255]));
	EXPECT_EQ(take_messages(socket.read_end), std::vector<std::string>{bytes});

	// The area is empty again: a flush has nothing to write.
	EXPECT_EQ(buffer.sync(), 0);
	EXPECT_TRUE(take_messages(socket.read_end).empty());
}

TEST_F(fd_outbuf_test, block_writes_go_through_the_area_below_128_bytes_and_around_it_from_128)
{
	struct item_case {
		const char* name;
		size_t buffered; // bytes put before the item
		size_t item;
		std::vector<size_t> writes_for_item;
		std::vector<size_t> writes_for_sync;
	};
	const item_case cases[] = {
		{"127 bytes only fill the area", 0, 127, {}, {127}},
		{"127 bytes overflow a nearly full area", 200, 127, {256}, {71}},
		{"128 bytes alone go out at once", 0, 128, {128}, {}},
		{"128 bytes go out after what is buffered", 10, 128, {10, 128}, {}},
		{"a long item in one write", 10, 1000, {10, 1000}, {}},
		{"an empty item writes nothing", 10, 0, {}, {10}},
	};
	for (const item_case& c : cases) {
		SCOPED_TRACE(c.name);
		fd_outbuf buffer(socket.write_end);
		std::string before = pattern(c.buffered, 1);
		std::string item = pattern(c.item, 2);
		for (char byte : before)
			buffer.sputc(byte);

		EXPECT_EQ(buffer.sputn(item.data(), static_cast<int>(item.size())), static_cast<int>(item.size()));
		std::vector<std::string> for_item = take_messages(socket.read_end);
		EXPECT_EQ(sizes_of(for_item), c.writes_for_item);

		EXPECT_EQ(buffer.sync(), 0);
		std::vector<std::string> for_sync = take_messages(socket.read_end);
		EXPECT_EQ(sizes_of(for_sync), c.writes_for_sync);

		std::string arrived;
		for (const std::string& message : for_item)
			arrived += message;
		for (const std::string& message : for_sync)
			arrived += message;
		EXPECT_EQ(arrived, before + item);
	}
}

TEST_F(fd_outbuf_test, overflow_of_end_of_file_writes_nothing)
{
	fd_outbuf buffer(socket.write_end);
	buffer.sputn("abc", 3);
	EXPECT_EQ(buffer.overflow(-1), -1);
	EXPECT_TRUE(take_messages(socket.read_end).empty());
	EXPECT_EQ(buffer.sync(), 0);
	EXPECT_EQ(take_messages(socket.read_end), std::vector<std::string>{"abc"});
}

TEST_F(fd_outbuf_test, reading_gives_end_of_file)
{
	fd_outbuf buffer(socket.write_end);
	char bytes[10];
	EXPECT_EQ(buffer.sgetc(), -1);
	EXPECT_EQ(buffer.sbumpc(), -1);
	EXPECT_EQ(buffer.sgetn(bytes, 10), 0);
}

TEST_F(fd_outbuf_test, destruction_flushes_what_is_buffered)
{
	{
		fd_outbuf buffer(socket.write_end);
		buffer.sputn("last words", 10);
		EXPECT_TRUE(take_messages(socket.read_end).empty());
	}
	EXPECT_EQ(take_messages(socket.read_end), std::vector<std::string>{"last words"});
}

TEST(fd_outbuf, write_all_continues_after_a_partial_write)
{
	// A blocking pipe write that a signal hits after the pipe has filled
	// returns the part that went in; the rest must follow in further calls.
	descriptor_pair pipe;
	make_pipe(pipe);
	int capacity = fcntl(pipe.write_end, F_GETPIPE_SZ);
	std::string bytes = pattern(static_cast<size_t>(capacity) * 3 + 17);
	interrupting_signal signal;
	fd_outbuf buffer(pipe.write_end);
	int written = 0;
	std::string received;

	signal.interrupt_in(
		write_call,
		[&] {
			written = buffer.write_all(bytes.data(), static_cast<int>(bytes.size()));
			close(pipe.write_end);
			pipe.write_end = -1;
		},
		[&] {
			char chunk[4096];
			ssize_t got;
			while ((got = ::read(pipe.read_end, chunk, sizeof chunk)) > 0)
				received.append(chunk, static_cast<size_t>(got));
		});

	EXPECT_TRUE(interrupting_signal::delivered);
	EXPECT_EQ(written, static_cast<int>(bytes.size()));
	EXPECT_EQ(received, bytes);
}

TEST(fd_outbuf, an_interrupted_write_is_repeated)
{
	descriptor_pair pipe;
	make_pipe(pipe);
	fill_pipe(pipe.write_end);
	interrupting_signal signal;
	fd_outbuf buffer(pipe.write_end);
	int result = -2;
	std::string received;

	// The pipe is full, so the write sleeps before taking any byte: the
	// signal makes it fail with EINTR.
	signal.interrupt_in(
		write_call,
		[&] {
			buffer.sputn("after the signal", 16);
			result = buffer.sync();
			close(pipe.write_end);
			pipe.write_end = -1;
		},
		[&] {
			received = drain(pipe.read_end);
			char chunk[64];
			ssize_t got;
			while ((got = ::read(pipe.read_end, chunk, sizeof chunk)) > 0)
				received.append(chunk, static_cast<size_t>(got));
		});

	EXPECT_TRUE(interrupting_signal::delivered);
	EXPECT_EQ(result, 0);
	ASSERT_GE(received.size(), 16u);
	EXPECT_EQ(received.substr(received.size() - 16), "after the signal");
}

TEST_F(fd_outbuf_test, a_write_that_returns_zero_fails_the_flush_and_keeps_every_byte)
{
	fd_outbuf buffer(socket.write_end);
	std::string bytes = pattern(100);
	std::string direct = pattern(300, 3);
	with_writes_returning_zero(socket.write_end, [&] {
		EXPECT_EQ(buffer.write_all(bytes.data(), 100), 0);
		buffer.sputn(bytes.data(), 100);
		EXPECT_EQ(buffer.sync(), -1);
		EXPECT_EQ(buffer.sync(), -1);
		// A full area cannot take the overflowing byte.
		EXPECT_EQ(buffer.sputn(bytes.data(), 100), 100);
		EXPECT_EQ(buffer.sputn(bytes.data(), 55), 55);
		EXPECT_EQ(buffer.sputc('!'), -1);
		// The flush before a direct write fails: nothing is taken.
		EXPECT_EQ(buffer.sputn(direct.data(), 300), 0);
		EXPECT_EQ(buffer.seekoff(0, streambuf::cur, streambuf::out), -1);
		EXPECT_EQ(buffer.seekpos(0, streambuf::out), -1);
	});
	EXPECT_TRUE(take_messages(socket.read_end).empty());

	// Back on a thread whose writes work, all 255 bytes leave in one write.
	EXPECT_EQ(buffer.sync(), 0);
	EXPECT_EQ(take_messages(socket.read_end), std::vector<std::string>{bytes + bytes + bytes.substr(0, 55)});
}

TEST(fd_outbuf, a_direct_write_that_stops_short_returns_the_count_written)
{
	descriptor_pair pipe;
	make_pipe(pipe);
	int capacity = fcntl(pipe.write_end, F_GETPIPE_SZ);
	set_nonblocking(pipe.write_end, true);
	fd_outbuf buffer(pipe.write_end);
	std::string bytes = pattern(static_cast<size_t>(capacity) + 1000);
	EXPECT_EQ(buffer.sputn(bytes.data(), static_cast<int>(bytes.size())), capacity);
	EXPECT_EQ(drain(pipe.read_end), bytes.substr(0, static_cast<size_t>(capacity)));
}

TEST(fd_outbuf, refusing_descriptors_fail_the_flush_and_keep_the_bytes)
{
	int full = open("/dev/full", O_WRONLY);
	ASSERT_NE(full, -1);
	fd_outbuf buffer(full);
	buffer.sputn("kept", 4);
	EXPECT_EQ(buffer.sync(), -1);
	// Nothing moves while the flush before the seek fails, though /dev/full
	// itself can seek.
	EXPECT_EQ(buffer.seekoff(0, streambuf::beg, streambuf::out), -1);
	EXPECT_EQ(buffer.sync(), -1);
	close(full);
}

TEST(fd_outbuf, seeking_flushes_first)
{
	int fd = file_with("");
	fd_outbuf buffer(fd);
	buffer.sputn("abcdef", 6);
	EXPECT_EQ(buffer.seekoff(0, streambuf::cur, streambuf::out), 6);
	EXPECT_EQ(buffer.seekpos(2, streambuf::out), 2);
	buffer.sputn("XY", 2);
	EXPECT_EQ(buffer.seekoff(-1, streambuf::end, streambuf::in), 5);
	buffer.sputn("Z", 1);
	EXPECT_EQ(buffer.sync(), 0);

	char contents[16] = {};
	EXPECT_EQ(pread(fd, contents, sizeof contents, 0), 6);
	EXPECT_STREQ(contents, "abXYeZ");
	close(fd);
}

} // namespace
