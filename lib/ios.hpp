#pragma once

#include "forward.hpp"

#include <stdint.h>

// Format and state that every stream carries. A stream is good while
// `state` is 0; every operation tests exactly that and does nothing
// otherwise, and nothing clears a bit but ios::clear.
class ios {
public:
	enum : uint32_t {
		dec = 0x02,
		hex = 0x04,
		oct = 0x08,
		left = 0x10,
		right = 0x40,
		adjustfield = 0x70,
		showbase = 0x80,
	};

	enum : uint32_t {
		badbit = 1,
		eofbit = 2,
		failbit = 4,
	};

	ios();
	virtual ~ios();
	ios(const ios&) = delete;
	ios& operator=(const ios&) = delete;

	void init(streambuf* buffer);
	void clear(uint32_t bits);
	void setstate(uint32_t bits);
	uint32_t setf(uint32_t new_flags, uint32_t mask);
	uint32_t width(uint32_t new_width);

	uint32_t flags;
	uint32_t precision;
	// Minimum width of the next item; every item resets it to 0.
	uint32_t min_width;
	char fill;
	uint32_t state;
	// Not owned, except by ifstream.
	streambuf* rdbuf;
	// Released by the destructor when set; nothing sets it. It and `reserved`
	// stay, unread, so that every stream keeps the record's established layout.
	void* owned_block;
	uint32_t reserved;
};
