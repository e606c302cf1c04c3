/*
 * Reads blocks from the buffer; a short read sets eofbit and failbit, so later reads deliver
 * nothing until the state is cleared.
 */
#include "istream.hpp"

#include "streambuf.hpp"

istream::istream(streambuf* buffer) : gcount(0)
{
	init(buffer);
}

istream::~istream() {}

istream& istream::read(char* destination, int n)
{
	gcount = 0;
	if (state != 0)
		return *this;
	int got = rdbuf->xsgetn(destination, n);
	gcount = static_cast<uint32_t>(got);
	if (got != n)
		setstate(eofbit | failbit);
	return *this;
}
