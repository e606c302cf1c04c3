#pragma once

#include "forward.hpp"
#include "string.hpp"

#include <stddef.h>
#include <stdint.h>

// A six-byte link-layer address in transmission order. No constructor: the
// owner zero-fills it or copies one whole. All zero means no address.
class mac_address {
public:
	uint8_t bytes[6];

	// "%02X:%02X:%02X:%02X:%02X:%02X"
	string to_string() const;
	// Hex groups separated by ':', '-', '.' or nothing; the text ends after
	// length bytes or at a NUL. On failure the address is left as it was.
	bool parse(const char* text, size_t length);
	// As above on a NUL-terminated text; on failure the address is zero.
	bool parse(const char* text);
	bool is_zero() const;
	// Byte by byte, unsigned: -1, 0 or 1.
	static int compare(const mac_address& a, const mac_address& b);
};

bool operator<(const mac_address& a, const mac_address& b);
ostream& operator<<(ostream& stream, const mac_address& address);

// Indexed by the number of groups of a MAC text: for ':', '-' and no
// separator the fewest bytes a group stands for, for '.' the most.
extern const uint32_t mac_group_bytes[7];

// All 0xFF, set before main; nothing reads it.
extern mac_address mac_broadcast;
