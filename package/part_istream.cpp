/*
 * Puts istream operations on top of a part_streambuf, which keeps reads inside one part, and turns
 * the end of the parts into stream state. Callers fill the wanted list before next_part, since an
 * empty list passes over every part.
 */
#include "part_istream.hpp"

part_istream::part_istream(istream& source, bool hashing, streambuf* copy_target)
	: istream(nullptr)
	, current_type(-1)
	, magic(0xffffffff)
	, total_size(0)
{
	part_streambuf* buffer = new part_streambuf(source.rdbuf, hashing, copy_target);
	init(buffer);
	// A file that failed to open has no buffer to read from.
	if (!source.rdbuf) {
		setstate(badbit);
		return;
	}
	magic = buffer->read_file_header(total_size);
	if (magic != magic_first && magic != magic_second)
		setstate(badbit);
}

part_istream::~part_istream()
{
	delete rdbuf;
}

part_streambuf* part_istream::parts() const
{
	return static_cast<part_streambuf*>(rdbuf);
}

uint32_t part_istream::part_size() const
{
	return parts()->part_size();
}

bool part_istream::is_wanted(uint32_t type) const
{
	for (uint32_t candidate : wanted)
		if (candidate == type)
			return true;
	return false;
}

int32_t part_istream::next_part()
{
	if (state & (badbit | failbit)) {
		current_type = -1;
		return -1;
	}
	// Reading a part to its end may leave eofbit set, which must not block the next part.
	clear(state & ~eofbit);
	for (;;) {
		current_type = parts()->next_part();
		if (current_type == -1) {
			setstate(eofbit | failbit);
			return -1;
		}
		if (is_wanted(static_cast<uint32_t>(current_type)))
			return current_type;
	}
}
