#pragma once

#include "forward.hpp"
#include "string.hpp"

#include <stddef.h>
#include <stdint.h>

// An IPv4 address held in network byte order, exactly as sockets and packets
// carry it. No constructor; 0 (0.0.0.0) means no address. Ordering and
// arithmetic work on the host-order number.
class ip_address {
public:
	uint32_t value; // network byte order

	uint32_t host_order() const;
	// "%u.%u.%u.%u" of the bytes in memory order.
	string to_string() const;
	// Two to four dotted decimal parts (a.b is a.0.0.b, a.b.c is a.b.0.c);
	// the text ends after length bytes or at a NUL. On failure the address
	// is left as it was.
	bool parse(const char* text, size_t length);
	// As above on a NUL-terminated text; on failure the address is 0.
	bool parse(const char* text);
	// Adds n (negative: backwards) modulo 2^32 in host order.
	ip_address& operator+=(int n);
};

bool operator<(const ip_address& a, const ip_address& b);
ostream& operator<<(ostream& stream, const ip_address& address);
