#include "block_hash.hpp"

#include <string.h>

block_hash::~block_hash() {}

unsigned block_hash::length_size() const
{
	return 8;
}

unsigned block_hash::block_size() const
{
	return 64;
}

// Byte by byte in effect: the bytes go to block[count mod block size] and a
// full block is compressed; whole runs are copied at once.
block_hash& block_hash::update(const uint8_t* data, size_t n)
{
	if (count == 0)
		init();
	const unsigned size = block_size();
	const unsigned mask = size - 1;
	while (n) {
		unsigned used = static_cast<unsigned>(count) & mask;
		size_t run = size - used;
		if (run > n)
			run = n;
		memcpy(block + used, data, run);
		count += run;
		data += run;
		n -= run;
		if ((count & mask) == 0)
			transform();
	}
	return *this;
}

void block_hash::finish(bool little_endian)
{
	if (count == 0)
		init();
	const unsigned size = block_size();
	unsigned position = static_cast<unsigned>(count) & (size - 1);
	block[position++] = 0x80;
	if (position > size - length_size()) {
		memset(block + position, 0, size - position);
		transform();
		position = 0;
	}
	memset(block + position, 0, size - 8 - position);
	uint64_t bits = count * 8;
	for (unsigned i = 0; i < 8; ++i) {
		unsigned shift = little_endian ? 8 * i : 8 * (7 - i);
		block[size - 8 + i] = static_cast<uint8_t>(bits >> shift);
	}
	transform();
	count = 0;
}
