/*
 * Checks how istream::read reports its outcome in gcount and state, and how ifstream adds a
 * descriptor and a buffer of its own. The istream tests lend the stream a buffer: an fd_inbuf over
 * a file with known contents, or a recording_buffer that counts calls. The ifstream tests open
 * paths and probe the descriptor with fcntl. A read that gets fewer bytes than asked for sets
 * eofbit and failbit together, and a stream that is not good reads nothing.
 */
#include "descriptor_fixtures.hpp"
#include "recording_buffer.hpp"

#include "fd_inbuf.hpp"
#include "ifstream.hpp"
#include "istream.hpp"

#include <gtest/gtest.h>

namespace {

TEST(istream, a_short_read_sets_end_of_file_and_failure)
{
	int fd = file_with("abcd");
	fd_inbuf buffer(fd);
	istream stream(&buffer);
	EXPECT_EQ(stream.gcount, 0u);

	char bytes[10];
	stream.read(bytes, 10);
	EXPECT_EQ(stream.gcount, 4u);
	EXPECT_EQ(std::string(bytes, 4), "abcd");
	EXPECT_EQ(stream.state, static_cast<uint32_t>(ios::eofbit | ios::failbit));

	// The stream is no longer good, so gcount drops from 4 to 0 instead of keeping the old count.
	stream.read(bytes, 10);
	EXPECT_EQ(stream.gcount, 0u);
	close(fd);
}

TEST(istream, reads_that_are_met_leave_the_stream_good)
{
	int fd = file_with(pattern(1000));
	fd_inbuf buffer(fd);
	istream stream(&buffer);
	std::string got(1000, '\0');
	stream.read(&got[0], 0);
	EXPECT_EQ(stream.gcount, 0u);
	stream.read(&got[0], 10);
	EXPECT_EQ(stream.gcount, 10u);
	stream.read(&got[10], 500);
	EXPECT_EQ(stream.gcount, 500u);
	// 10 + 500 + 490 is exactly the 1000 bytes of the file: the last read ends at the end without
	// asking for more, so eofbit stays clear.
	stream.read(&got[510], 490);
	EXPECT_EQ(stream.state, 0u);
	EXPECT_EQ(got, pattern(1000));
	close(fd);
}

TEST(istream, a_stream_that_is_not_good_does_not_read)
{
	struct state_case {
		const char* name;
		bool with_buffer;
		uint32_t state;
	};
	const state_case cases[] = {
		{"no buffer", false, 0},
		{"end of file alone", true, ios::eofbit},
		{"failure", true, ios::failbit},
	};
	for (const state_case& c : cases) {
		SCOPED_TRACE(c.name);
		recording_buffer buffer;
		istream stream(c.with_buffer ? &buffer : nullptr);
		stream.setstate(c.state);
		// A left-over count, so that the 0 below shows that read resets gcount even when it does
		// not touch the buffer.
		stream.gcount = 3;
		char bytes[4];
		stream.read(bytes, 4);
		EXPECT_EQ(stream.gcount, 0u);
		EXPECT_EQ(buffer.read_calls, 0);
	}
}

TEST(istream, destruction_leaves_the_buffer_alone)
{
	recording_buffer buffer;
	{
		istream stream(&buffer);
	}
	EXPECT_EQ(buffer.sync_calls, 0);
	EXPECT_EQ(buffer.sputn("ok", 2), 2);
}

TEST(ifstream, reads_a_file_through_a_buffer_of_its_own)
{
	int writer;
	std::string path = make_temporary_file("fernload-ifstream", writer);
	ASSERT_NE(writer, -1);
	std::string contents = pattern(700);
	write_fully(writer, contents);
	close(writer);

	// Kept outside the block so that the descriptor number can be probed after the stream is gone.
	int fd;
	{
		ifstream file(path.c_str());
		fd = file.fd;
		ASSERT_NE(fd, -1);
		EXPECT_EQ(file.state, 0u);
		ASSERT_NE(file.rdbuf, nullptr);
		EXPECT_EQ(fcntl(fd, F_GETFL) & O_ACCMODE, O_RDONLY);

		std::string got(800, '\0');
		file.read(&got[0], 50);
		file.read(&got[50], 650);
		EXPECT_EQ(file.state, 0u);
		EXPECT_EQ(got.substr(0, 700), contents);
		file.read(&got[700], 100);
		EXPECT_EQ(file.gcount, 0u);
		EXPECT_EQ(file.state, static_cast<uint32_t>(ios::eofbit | ios::failbit));
	}
	// The descriptor is closed with the stream (the buffer goes with it,
	// which the sanitizer build checks).
	EXPECT_EQ(fcntl(fd, F_GETFD), -1);
	unlink(path.c_str());
}

TEST(ifstream, a_path_that_cannot_be_opened_leaves_it_bad_without_a_buffer)
{
	ifstream file("/nonexistent/fernload/package.zvp");
	EXPECT_EQ(file.state, static_cast<uint32_t>(ios::badbit));
	EXPECT_EQ(file.rdbuf, nullptr);
	EXPECT_EQ(file.fd, -1);
	char bytes[8];
	file.read(bytes, 8);
	EXPECT_EQ(file.gcount, 0u);
	file.clear(0);
	EXPECT_EQ(file.state, static_cast<uint32_t>(ios::badbit));
}

TEST(ifstream, close_gives_up_the_descriptor_and_keeps_buffer_and_state)
{
	int fd = file_with("abc");
	// Opening this path gives the stream a descriptor of its own for the same file, so closing fd
	// does not affect it.
	std::string path = "/proc/self/fd/" + std::to_string(fd);
	ifstream file(path.c_str());
	close(fd);
	int own = file.fd;
	ASSERT_NE(own, -1);
	streambuf* buffer = file.rdbuf;

	file.close();
	EXPECT_EQ(file.fd, -1);
	EXPECT_EQ(fcntl(own, F_GETFD), -1);
	EXPECT_EQ(file.rdbuf, buffer);
	EXPECT_EQ(file.state, 0u);
	// A second close finds fd at -1 and changes nothing.
	file.close();
	EXPECT_EQ(file.fd, -1);

	// The buffer now reads a closed descriptor: end of file.
	char bytes[3];
	file.read(bytes, 3);
	EXPECT_EQ(file.gcount, 0u);
	EXPECT_EQ(file.state, static_cast<uint32_t>(ios::eofbit | ios::failbit));
}

TEST(ifstream, a_directory_opens_but_reads_as_end_of_file)
{
	// Linux lets a directory be opened for reading, but read on it fails; the stream shows that
	// failure as end of file.
	ifstream file("/");
	EXPECT_NE(file.fd, -1);
	EXPECT_EQ(file.state, 0u);
	char bytes[8];
	file.read(bytes, 8);
	EXPECT_EQ(file.gcount, 0u);
	EXPECT_EQ(file.state, static_cast<uint32_t>(ios::eofbit | ios::failbit));
}

} // namespace
