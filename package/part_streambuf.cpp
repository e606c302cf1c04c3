/*
 * Presents one part of a package file at a time by counting down the bytes left in it, then steps
 * over a 6-byte header to the next. read_file_header comes first, since offsets here count from
 * the file's start. Bytes pass through read_raw or uflow, which hash and copy them on first
 * reading only. The source is seeked only while nothing is hashed or copied; otherwise moving
 * forward means reading.
 */
#include "part_streambuf.hpp"

#include "little_endian.hpp"
#include "part_types.hpp"

#include <stdint.h>

namespace {

constexpr int file_header_size = 8;
constexpr int part_header_size = 6;

}

part_streambuf::part_streambuf(streambuf* source, bool hashing, streambuf* copy_target)
	: source(source)
	, data_offset(0)
	, part_length(0)
	, remaining(0)
	, copy_target(copy_target)
	, current_hash(&sha1_hash)
	, hashing(hashing)
	, digest_ready(false)
	, putback_count(0)
	, digest()
{
}

part_streambuf::~part_streambuf() {}

uint32_t part_streambuf::read_file_header(uint32_t& total_size)
{
	char header[file_header_size];
	if (source->sgetn(header, file_header_size) < file_header_size)
		return 0xffffffff;
	// The file header is copied but never hashed.
	if (copy_target)
		copy_target->sputn(header, file_header_size);
	total_size = read_le32(header + 4) + file_header_size;
	data_offset += file_header_size;
	return read_le32(header);
}

int part_streambuf::next_part()
{
	if (remaining != 0) {
		// The source's seek takes a signed offset: a longer rest is read.
		bool passed = !copying_or_hashing() && remaining <= INT32_MAX &&
			      source->seekoff(static_cast<int>(remaining), cur, in | out) != -1;
		if (!passed && skip(remaining) < remaining)
			return -1;
	}
	// data_offset still marks the start of the old part's data: from 14 with a length of 10 it
	// moves to 24, and the next header takes it to 30.
	data_offset += part_length;

	char header[part_header_size];
	if (source->sgetn(header, part_header_size) < part_header_size) {
		current_hash->final(digest);
		digest_ready = true;
		return -1;
	}
	if (copy_target)
		copy_target->sputn(header, part_header_size);
	uint16_t type = read_le16(header);
	if (hashing) {
		// Switching before the update puts this part's own header into SHA-256 already.
		if (type == part_sha256_switch)
			current_hash = &sha256_hash;
		// The digest is taken before this header is hashed, so it covers only bytes ahead of the
		// package.
		if (type == part_package_header) {
			current_hash->final(digest);
			digest_ready = true;
		}
		current_hash->update(reinterpret_cast<const uint8_t*>(header), part_header_size);
	}
	data_offset += part_header_size;
	part_length = read_le32(header + 2);
	remaining = part_length;
	return type;
}

void part_streambuf::take(const char* bytes, int n)
{
	if (n <= 0)
		return;
	if (copy_target)
		copy_target->sputn(bytes, n);
	if (hashing)
		current_hash->update(reinterpret_cast<const uint8_t*>(bytes), n);
}

// Put-back bytes come first and are not taken again: with 3 put back, a read of 10 takes the last
// 7; with 5 put back, a read of 2 only lowers the count to 3.
int part_streambuf::read_raw(char* destination, int n)
{
	int got = source->sgetn(destination, n);
	uint32_t taken = got > 0 ? static_cast<uint32_t>(got) : 0;
	if (putback_count > taken) {
		putback_count -= taken;
		return got;
	}
	take(destination + putback_count, static_cast<int>(taken - putback_count));
	putback_count = 0;
	return got;
}

// Returns less than n when the source runs short, and leaves remaining for the caller to settle.
uint32_t part_streambuf::skip(uint32_t n)
{
	char scratch[skip_chunk];
	uint32_t total = 0;
	while (total < n) {
		uint32_t chunk = n - total < skip_chunk ? n - total : skip_chunk;
		int got = read_raw(scratch, static_cast<int>(chunk));
		if (got > 0)
			total += static_cast<uint32_t>(got);
		if (got < static_cast<int>(chunk))
			break;
	}
	return total;
}

int part_streambuf::seekpos(unsigned position, int)
{
	if (position > part_length)
		return -1;
	// The target is held as the bytes left after the move: in a part of 100, position 30 leaves
	// 70, so with 90 remaining 20 are passed over.
	uint32_t wanted = part_length - position;
	if (wanted == remaining)
		return static_cast<int>(position);
	if (!copying_or_hashing() && source->seekpos(data_offset + position, in | out) != -1) {
		remaining = wanted;
		return static_cast<int>(position);
	}
	// Bytes already hashed or copied cannot be taken back.
	if (wanted > remaining)
		return -1;
	uint32_t distance = remaining - wanted;
	if (skip(distance) < distance)
		return -1;
	remaining = wanted;
	return static_cast<int>(position);
}

// No user moves relative to the end; such a position counts back from the
// part's end, and one outside the part is refused by seekpos.
int part_streambuf::seekoff(int offset, int direction, int mode)
{
	uint32_t base = 0;
	if (direction == cur)
		base = part_length - remaining;
	else if (direction == end)
		base = part_length;
	// The unsigned sum wraps, so a negative offset subtracts: with 4 bytes read, -1 from the
	// current place gives position 3.
	return seekpos(base + static_cast<uint32_t>(offset), mode);
}

int part_streambuf::showmanyc()
{
	int available = source->in_avail();
	if (available < 0 || static_cast<uint32_t>(available) <= remaining)
		return available;
	return static_cast<int>(remaining);
}

int part_streambuf::xsgetn(char* destination, int n)
{
	if (remaining == 0 || n <= 0)
		return 0;
	uint32_t wanted = static_cast<uint32_t>(n) < remaining ? static_cast<uint32_t>(n) : remaining;
	int got = read_raw(destination, static_cast<int>(wanted));
	if (got > 0)
		remaining -= static_cast<uint32_t>(got);
	return got;
}

int part_streambuf::underflow()
{
	if (remaining == 0)
		return -1;
	return source->sgetc();
}

int part_streambuf::uflow()
{
	if (remaining == 0)
		return -1;
	int byte = source->sbumpc();
	if (byte == -1)
		return -1;
	--remaining;
	// A put-back byte already went through the hash and the copy when it was first read.
	if (putback_count != 0) {
		--putback_count;
		return byte;
	}
	char taken = static_cast<char>(byte);
	if (hashing)
		current_hash->update(reinterpret_cast<const uint8_t*>(&taken), 1);
	if (copy_target)
		copy_target->sputc(taken);
	return byte;
}

int part_streambuf::pbackfail(int byte)
{
	// Nothing of this part has been read, so a step back would land in its header.
	if (remaining == part_length)
		return -1;
	int result = source->sputbackc(static_cast<char>(byte));
	if (result == -1)
		return -1;
	++remaining;
	if (copying_or_hashing())
		++putback_count;
	return result;
}
