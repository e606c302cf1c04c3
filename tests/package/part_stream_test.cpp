#include "fd_inbuf.hpp"
#include "ifstream.hpp"
#include "part_istream.hpp"
#include "part_streambuf.hpp"

#include "package_fixtures.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace {

// Stands between the part stream and the file's buffer and records what the
// part stream asks of its source.
class recording_source : public streambuf {
public:
	recording_source(streambuf* inner, bool seekable) : inner(inner), seekable(seekable) {}

	int xsgetn(char* destination, int n) override
	{
		if (n > largest_read)
			largest_read = n;
		int got = inner->sgetn(destination, n);
		if (got > 0)
			bytes_read += got;
		return got;
	}
	int underflow() override { return inner->sgetc(); }
	int uflow() override
	{
		int byte = inner->sbumpc();
		if (byte != -1)
			++bytes_read;
		return byte;
	}
	int pbackfail(int byte) override { return inner->sputbackc(static_cast<char>(byte)); }
	int showmanyc() override { return inner->in_avail(); }
	int seekoff(int offset, int direction, int mode) override
	{
		++seeks;
		return seekable ? inner->seekoff(offset, direction, mode) : -1;
	}
	int seekpos(unsigned position, int mode) override
	{
		++seeks;
		return seekable ? inner->seekpos(position, mode) : -1;
	}

	streambuf* inner;
	bool seekable;
	long bytes_read = 0;
	int largest_read = 0;
	int seeks = 0;
};

// A copy target that keeps everything written to it.
class memory_sink : public streambuf {
public:
	int xsputn(const char* source, int n) override
	{
		bytes.append(source, n);
		return n;
	}
	int overflow(int byte) override
	{
		bytes += static_cast<char>(byte);
		return byte;
	}

	std::string bytes;
};

// A part stream over a fixture file, with the recording source between.
struct opened_fixture {
	opened_fixture(const std::string& name, bool hashing, streambuf* copy_target = nullptr, bool seekable = true)
		: fd(open(fixture_path(name).c_str(), O_RDONLY))
		, file(fd)
		, source(&file, seekable)
		, source_stream(&source)
		, stream(source_stream, hashing, copy_target)
	{
		EXPECT_NE(fd, -1) << name;
	}
	~opened_fixture() { close(fd); }

	part_streambuf& parts() { return *stream.parts(); }
	void want(std::initializer_list<uint32_t> types)
	{
		for (uint32_t type : types)
			stream.wanted.push_back(type);
	}
	std::string read(int n)
	{
		std::string bytes(n, '\0');
		stream.read(&bytes[0], n);
		bytes.resize(stream.gcount);
		return bytes;
	}

	int fd;
	fd_inbuf file;
	recording_source source;
	istream source_stream;
	part_istream stream;
};

TEST(part_istream, file_header_gives_magic_and_total_size)
{
	// clang-format off
	struct {
		const char* fixture;
		uint32_t magic;
		uint32_t total_size;
		bool bad;
		bool second_magic;
	} cases[] = {
		{ "header_only", 0xbad0f11e, 50, false, false },
		{ "second_magic", 0xa1100ffb, 50, false, true },
		{ "size_one_larger", 0xbad0f11e, 50, false, false },
		{ "bad_magic", 0x12345678, 50, true, false },
		{ "short_file_header", 0xffffffff, 0, true, false },
		{ "empty_file", 0xffffffff, 0, true, false },
	};
	// clang-format on
	for (const auto& c : cases) {
		SCOPED_TRACE(fixture_description(c.fixture));
		opened_fixture f(c.fixture, true);
		EXPECT_EQ(f.stream.magic, c.magic);
		EXPECT_EQ(f.stream.total_size, c.total_size);
		EXPECT_EQ((f.stream.state & ios::badbit) != 0, c.bad);
		EXPECT_EQ(f.stream.second_magic(), c.second_magic);
		f.want({1});
		EXPECT_EQ(f.stream.next_part(), c.bad ? -1 : 1);
		// A bad magic ends the parts before anything past the file header is read.
		if (c.bad) {
			EXPECT_LE(f.source.bytes_read, 8);
		}
	}
}

TEST(part_istream, source_without_buffer_reads_nothing)
{
	istream closed(nullptr);
	part_istream stream(closed, true, nullptr);
	EXPECT_EQ(stream.state & ios::badbit, ios::badbit);
	EXPECT_EQ(stream.magic, 0xffffffffu);
	EXPECT_EQ(stream.total_size, 0u);
	stream.wanted.push_back(1);
	EXPECT_EQ(stream.next_part(), -1);
	EXPECT_EQ(stream.current_type, -1);
}

// The parts that next_part stops at, as "type:length", with hashing on and off.
TEST(part_istream, stops_only_at_wanted_parts)
{
	// clang-format off
	struct {
		const char* fixture;
		std::vector<uint32_t> wanted;
		const char* parts;
	} cases[] = {
		{ "other_types_stepped_over", { 1, 5, 25, 16, 65535, 2 }, "1:36 5:10 25:3 16:4 65535:4 2:1 end" },
		{ "other_types_stepped_over", { 2, 16 }, "16:4 2:1 end" },
		{ "other_types_stepped_over", {}, "end" },
		{ "every_optional_part", { 21 }, "21:0 end" },
		{ "empty_arch_part", { 16 }, "16:0 end" },
		{ "cut_part_header", { 1, 16 }, "1:36 end" },
		{ "trailing_bytes", { 1 }, "1:36 end" },
		{ "text_past_end", { 1, 24 }, "1:36 24:100 end" },
		{ "text_claims_4_gib", { 2 }, "2:4294967295 end" },
		{ "no_parts", { 1 }, "end" },
		{ "bad_magic", { 1 }, "end" },
	};
	// clang-format on
	for (const auto& c : cases) {
		for (bool hashing : {false, true}) {
			SCOPED_TRACE(fixture_description(c.fixture) + (hashing ? ", hashing" : ""));
			opened_fixture f(c.fixture, hashing);
			for (uint32_t type : c.wanted)
				f.stream.wanted.push_back(type);
			std::string parts;
			for (;;) {
				int32_t type = f.stream.next_part();
				EXPECT_EQ(type, f.stream.current_type);
				if (type == -1)
					break;
				parts += std::to_string(type) + ":" + std::to_string(f.stream.part_size()) + " ";
			}
			EXPECT_EQ(parts + "end", c.parts);
			// The end of the parts fails the stream, unless it was bad from the start.
			if (!(f.stream.state & ios::badbit)) {
				EXPECT_EQ(f.stream.state, ios::eofbit | ios::failbit);
			}
		}
	}
}

TEST(part_istream, read_past_the_part_end_is_short_and_ends_the_parts)
{
	opened_fixture f("every_optional_part", true);
	f.want({24, 16, 2});
	ASSERT_EQ(f.stream.next_part(), 24);
	EXPECT_EQ(f.read(5), "about");
	EXPECT_EQ(f.stream.state, 0u);
	ASSERT_EQ(f.stream.next_part(), 16);
	EXPECT_EQ(f.read(6), "arm64");
	EXPECT_EQ(f.stream.state, ios::eofbit | ios::failbit);
	// The type-2 part follows, but a failed read ends the parts.
	EXPECT_EQ(f.stream.next_part(), -1);
}

TEST(part_istream, empty_part_is_found_and_reads_short)
{
	opened_fixture f("empty_arch_part", false);
	f.want({16});
	ASSERT_EQ(f.stream.next_part(), 16);
	EXPECT_EQ(f.stream.part_size(), 0u);
	EXPECT_EQ(f.read(1), "");
	EXPECT_EQ(f.stream.state, ios::eofbit | ios::failbit);
}

// Inside the type-23 part "twenty-three": each step is a seek and the byte
// read after it (-1: refused, nothing read).
TEST(part_streambuf, moves_inside_the_part)
{
	struct step {
		int direction;
		int offset;
		int result;
		char next;
	};
	// clang-format off
	struct {
		bool hashing;
		std::vector<step> steps;
	} cases[] = {
		{ false,
			{ { streambuf::beg, 1, 1, 'w' }, { streambuf::cur, 2, 4, 't' }, { streambuf::end, -1, 11, 'e' },
				{ streambuf::beg, 0, 0, 't' }, { streambuf::beg, 13, -1, 'w' }, { streambuf::beg, -1, -1, 'e' } } },
		{ true,
			{ { streambuf::beg, 0, -1, 'w' }, { streambuf::cur, 3, 5, 'y' }, { streambuf::beg, 6, 6, '-' },
				{ streambuf::beg, 8, 8, 'h' }, { streambuf::beg, 13, -1, 'r' }, { streambuf::end, 0, 12, 0 } } },
	};
	// clang-format on
	for (const auto& c : cases) {
		SCOPED_TRACE(c.hashing ? "hashing" : "not hashing");
		opened_fixture f("every_optional_part", c.hashing);
		f.want({23});
		ASSERT_EQ(f.stream.next_part(), 23);
		EXPECT_EQ(f.parts().sbumpc(), 't');
		for (const step& s : c.steps) {
			EXPECT_EQ(f.parts().seekoff(s.offset, s.direction, streambuf::in), s.result)
				<< "offset " << s.offset << " from " << s.direction;
			EXPECT_EQ(f.parts().sbumpc(), s.next ? s.next : -1);
		}
		// Skipped bytes are hashed all the same.
		f.stream.wanted.erase(f.stream.wanted.begin(), f.stream.wanted.end());
		EXPECT_EQ(f.stream.next_part(), -1);
		if (c.hashing) {
			ASSERT_TRUE(f.parts().has_digest());
			EXPECT_EQ(hex_text(f.parts().last_digest(), 20),
				  reference_digest("sha1sum", fixture_bytes("every_optional_part").substr(8)));
		}
	}
}

TEST(part_streambuf, put_back_bytes_are_hashed_and_copied_once)
{
	memory_sink copy;
	opened_fixture f("every_optional_part", true, &copy);
	f.want({23});
	ASSERT_EQ(f.stream.next_part(), 23);
	part_streambuf& parts = f.parts();
	// Nothing of the part taken yet: nothing to put back.
	EXPECT_EQ(parts.sputbackc('x'), -1);
	EXPECT_EQ(parts.sbumpc(), 't');
	EXPECT_EQ(parts.sbumpc(), 'w');
	EXPECT_EQ(parts.sputbackc('w'), 'w');
	EXPECT_EQ(parts.part_remaining(), 11u);
	EXPECT_EQ(parts.sbumpc(), 'w');
	EXPECT_EQ(parts.sputbackc('w'), 'w');
	char rest[10];
	EXPECT_EQ(parts.sgetn(rest, sizeof rest), 10);
	EXPECT_EQ(std::string(rest, 10), "wenty-thre");
	EXPECT_EQ(parts.sputbackc('e'), 'e');
	EXPECT_EQ(parts.sgetn(rest, sizeof rest), 2);
	EXPECT_EQ(std::string(rest, 2), "ee");

	f.stream.wanted.erase(f.stream.wanted.begin(), f.stream.wanted.end());
	EXPECT_EQ(f.stream.next_part(), -1);
	std::string file = fixture_bytes("every_optional_part");
	EXPECT_EQ(copy.bytes, file);
	ASSERT_TRUE(parts.has_digest());
	EXPECT_EQ(hex_text(parts.last_digest(), 20), reference_digest("sha1sum", file.substr(8)));
}

TEST(part_streambuf, offers_at_most_the_rest_of_the_part)
{
	opened_fixture f("every_optional_part", false);
	f.want({23, 3});
	ASSERT_EQ(f.stream.next_part(), 23);
	EXPECT_EQ(f.parts().sgetc(), 't');
	// The file's buffer holds the whole small file now; the part has 12 bytes.
	EXPECT_EQ(f.parts().in_avail(), 12);
	char bytes[20];
	EXPECT_EQ(f.parts().sgetn(bytes, sizeof bytes), 12);
	EXPECT_EQ(f.parts().in_avail(), 0);
	EXPECT_EQ(f.parts().sgetc(), -1);
	EXPECT_EQ(f.parts().sbumpc(), -1);
	ASSERT_EQ(f.stream.next_part(), 3);
	EXPECT_EQ(f.parts().in_avail(), 34);
}

// A 1 MiB part that nobody wants, then a part of type 16: how it is passed
// over depends on whether every byte must go through the hash or the copy.
TEST(part_streambuf, unwanted_part_is_passed_over_by_one_seek_unless_hashing_or_copying)
{
	const long part_bytes = 1 << 20;
	const long headers = 8 + 6 + 6 + 3;
	// clang-format off
	struct {
		const char* name;
		bool hashing;
		bool copying;
		bool seekable;
		int seeks;
		long bytes_read;
		int largest_read;
	} cases[] = {
		{ "seek", false, false, true, 1, headers, 8 },
		{ "seek refused", false, false, false, 1, headers + part_bytes, 16384 },
		{ "hashing", true, false, true, 0, headers + part_bytes, 16384 },
		{ "copying", false, true, true, 0, headers + part_bytes, 16384 },
	};
	// clang-format on
	std::string file = fixture_bytes("one_mib_unwanted");
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		memory_sink copy;
		opened_fixture f("one_mib_unwanted", c.hashing, c.copying ? &copy : nullptr, c.seekable);
		f.want({16});
		ASSERT_EQ(f.stream.next_part(), 16);
		EXPECT_EQ(f.read(3), "arm");
		EXPECT_EQ(f.source.seeks, c.seeks);
		EXPECT_EQ(f.source.bytes_read, c.bytes_read);
		EXPECT_EQ(f.source.largest_read, c.largest_read);
		if (c.seeks && c.seekable) {
			EXPECT_EQ(lseek(f.fd, 0, SEEK_CUR), static_cast<off_t>(file.size()));
		}
		if (c.copying) {
			EXPECT_EQ(copy.bytes, file);
		}
	}
}

TEST(part_streambuf, failed_pass_over_ends_the_parts)
{
	for (bool hashing : {false, true}) {
		opened_fixture f("text_past_end", hashing);
		f.want({24, 16});
		ASSERT_EQ(f.stream.next_part(), 24);
		EXPECT_EQ(f.stream.next_part(), -1);
		EXPECT_EQ(f.stream.state, ios::eofbit | ios::failbit);
	}
}

// Digests after each type-1 part header and at the end, against sha1sum and
// sha256sum of the bytes that each should cover.
TEST(part_streambuf, digest_covers_each_package_from_its_header_on)
{
	struct range {
		size_t from;
		size_t to;
	};
	// clang-format off
	struct {
		const char* fixture;
		const char* tool;
		size_t digest_size;
		std::vector<range> digests;
	} cases[] = {
		// The first digest has nothing before the first header: the empty message.
		{ "sha1_throughout", "sha1sum", 20, { { 8, 8 }, { 8, 57 }, { 57, 99 } } },
		{ "sha256_switch", "sha256sum", 32, { { 8, 17 }, { 17, 66 }, { 66, 108 } } },
	};
	// clang-format on
	for (const auto& c : cases) {
		SCOPED_TRACE(fixture_description(c.fixture));
		std::string file = fixture_bytes(c.fixture);
		opened_fixture f(c.fixture, true);
		f.want({1});
		EXPECT_FALSE(f.parts().has_digest());
		for (const range& r : c.digests) {
			int32_t type = f.stream.next_part();
			EXPECT_EQ(type, r.to == file.size() ? -1 : 1);
			ASSERT_TRUE(f.parts().has_digest());
			EXPECT_EQ(hex_text(f.parts().last_digest(), c.digest_size),
				  reference_digest(c.tool, file.substr(r.from, r.to - r.from)));
		}
	}
}

}
