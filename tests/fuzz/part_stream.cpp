// Drives the part stream over a package file in memory with operations taken
// from the input, and checks after each one that what was delivered is the
// file's bytes at the source's position, that the current part's count stays
// inside the part, and that the copy target has received every byte taken
// from the file once, in order, whatever was read, put back, sought or
// passed over.
//
// Input: a flags byte (1 hashing, 2 copying, 4 the source can seek), the
// count of operation bytes, the operation bytes, then the file.

#include "istream.hpp"
#include "part_istream.hpp"
#include "part_streambuf.hpp"

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {

void check(bool holds, const char* what)
{
	if (!holds) {
		fprintf(stderr, "part_stream: %s\n", what);
		abort();
	}
}

// The file in one get area, so that put-back works as over a file buffer.
class memory_source : public streambuf {
public:
	memory_source(const uint8_t* data, size_t size, bool seekable) : seekable(seekable)
	{
		eback = gptr = reinterpret_cast<char*>(const_cast<uint8_t*>(data));
		egptr = eback + size;
	}

	size_t position() const { return static_cast<size_t>(gptr - eback); }

	int seekoff(int offset, int direction, int) override
	{
		if (!seekable)
			return -1;
		int64_t base = direction == beg ? 0 : direction == cur ? gptr - eback : egptr - eback;
		int64_t target = base + offset;
		if (target < 0 || target > egptr - eback)
			return -1;
		gptr = eback + target;
		return static_cast<int>(target);
	}

	int seekpos(unsigned position, int mode) override
	{
		if (position > static_cast<unsigned>(egptr - eback))
			return -1;
		return seekoff(static_cast<int>(position), beg, mode);
	}

private:
	bool seekable;
};

// Keeps what it is given, and refuses more than the file holds.
class copy_sink : public streambuf {
public:
	copy_sink(uint8_t* room, size_t size) : room(room), size(size) {}

	int xsputn(const char* source, int n) override
	{
		check(n >= 0 && used + n <= size, "the copy is longer than the file");
		memcpy(room + used, source, n);
		used += n;
		return n;
	}
	int overflow(int byte) override
	{
		char c = static_cast<char>(byte);
		return xsputn(&c, 1) == 1 ? byte : -1;
	}

	uint8_t* room;
	size_t size;
	size_t used = 0;
};

}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	if (size < 2 || size < 2u + data[1])
		return 0;
	const uint8_t flags = data[0];
	const uint8_t* operations = data + 2;
	const size_t operation_count = data[1];
	const uint8_t* file = operations + operation_count;
	const size_t file_size = size - 2 - operation_count;
	const bool hashing = flags & 1;
	const bool copying = flags & 2;

	memory_source source(file, file_size, flags & 4);
	uint8_t* copied = static_cast<uint8_t*>(malloc(file_size + 1));
	copy_sink copy(copied, file_size);
	istream source_stream(&source);
	part_istream stream(source_stream, hashing, copying ? &copy : nullptr);
	part_streambuf& parts = *stream.parts();
	const uint32_t wanted[] = {1, 2, 3, 5, 16, 18, 21, 24, 25};
	for (uint32_t type : wanted)
		stream.wanted.push_back(type);

	static char buffer[32 * 37];
	int last_byte = -1;
	for (size_t i = 0; i < operation_count; ++i) {
		const unsigned argument = operations[i] >> 3;
		const size_t before = source.position();
		switch (operations[i] & 7) {
		case 0:
			stream.next_part();
			break;
		case 1: {
			stream.read(buffer, static_cast<int>(argument * 37));
			check(stream.gcount <= argument * 37, "a read delivered more than asked");
			check(memcmp(buffer, file + before, stream.gcount) == 0, "a read delivered other bytes");
			if (stream.gcount)
				last_byte = static_cast<uint8_t>(buffer[stream.gcount - 1]);
			break;
		}
		case 2:
		case 4: {
			int byte = (operations[i] & 7) == 2 ? parts.sbumpc() : parts.sgetc();
			if (byte != -1) {
				check(before < file_size && byte == file[before], "a byte taken is not the file's");
				if ((operations[i] & 7) == 2)
					last_byte = byte;
			}
			break;
		}
		case 3:
			parts.sputbackc(static_cast<char>(argument & 1 ? last_byte : argument));
			break;
		case 5:
			parts.seekoff(static_cast<int>(argument) - 16, streambuf::cur, streambuf::in);
			break;
		case 6:
			parts.seekpos(argument * 3, streambuf::in);
			break;
		case 7:
			stream.clear(0);
			break;
		}
		check(parts.part_remaining() <= parts.part_size(), "more remains of the part than it holds");
		if (copying)
			check(memcmp(copied, file, copy.used) == 0, "the copy is not the file's beginning");
	}
	free(copied);
	return 0;
}
