/*
 * Keeps the format settings and error bits that streams share; init decides whether a stream
 * starts good, and setstate adds bits through clear, so the rule about a missing buffer holds
 * there too.
 */
#include "ios.hpp"

#include <stdlib.h>

ios::ios()
	: flags(dec)
	, precision(6)
	, min_width(0)
	, fill(' ')
	, state(0)
	, rdbuf(nullptr)
	, owned_block(nullptr)
	, reserved(0)
{
}

ios::~ios()
{
	if (owned_block)
		free(owned_block);
}

void ios::init(streambuf* buffer)
{
	rdbuf = buffer;
	state = buffer ? 0u : uint32_t(badbit);
}

// A stream without a buffer can never become good.
void ios::clear(uint32_t bits)
{
	state = rdbuf ? bits : bits | badbit;
}

void ios::setstate(uint32_t bits)
{
	clear(state | bits);
}

uint32_t ios::setf(uint32_t new_flags, uint32_t mask)
{
	uint32_t old = flags;
	// Only bits inside mask change: flags 0x12 with setf(right, adjustfield) become 0x42.
	flags = (flags & ~mask) | (new_flags & mask);
	return old;
}

uint32_t ios::width(uint32_t new_width)
{
	uint32_t old = min_width;
	min_width = new_width;
	return old;
}
