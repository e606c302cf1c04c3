/*
 * Converts IPv4 addresses between dotted text and a network-order word. Comparing and adding go
 * through host order, because the stored word does not follow numeric order on a little-endian
 * machine.
 */
#include "ip_address.hpp"

#include "ostream.hpp"

#include <arpa/inet.h>
#include <stdio.h>
#include <string.h>

uint32_t ip_address::host_order() const
{
	return ntohl(value);
}

string ip_address::to_string() const
{
	const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&value);
	char text[16];
	snprintf(text, sizeof text, "%u.%u.%u.%u", bytes[0], bytes[1], bytes[2], bytes[3]);
	return string(text);
}

static bool is_digit(char c)
{
	return c >= '0' && c <= '9';
}

bool ip_address::parse(const char* text, size_t length)
{
	if (!text || length == 0)
		return false;
	uint32_t parts[4];
	size_t part_count = 0;
	size_t i = 0;
	for (;;) {
		// A part: one to three digits, no leading zero, at most 255.
		if (i >= length || !is_digit(text[i]))
			return false;
		if (text[i] == '0' && i + 1 < length && is_digit(text[i + 1]))
			return false;
		uint32_t part = 0;
		size_t digits = 0;
		while (i < length && is_digit(text[i])) {
			if (++digits > 3)
				return false;
			part = part * 10 + static_cast<uint32_t>(text[i++] - '0');
		}
		if (part > 255)
			return false;
		parts[part_count++] = part;
		if (i == length || text[i] == '\0')
			break;
		// A fifth part is refused here, before it could be stored past the end of parts. A
		// trailing dot fails at the top of the loop, which requires a digit.
		if (text[i] != '.' || part_count == 4)
			return false;
		++i;
	}
	uint32_t host;
	switch (part_count) {
	case 2:
		// The last part fills only the low byte, as no part exceeds 255: 10.1 gives 0x0A000001 and
		// 10.1.2 gives 0x0A010002.
		host = parts[0] << 24 | parts[1];
		break;
	case 3:
		host = parts[0] << 24 | parts[1] << 16 | parts[2];
		break;
	case 4:
		host = parts[0] << 24 | parts[1] << 16 | parts[2] << 8 | parts[3];
		break;
	default:
		return false;
	}
	value = htonl(host);
	return true;
}

bool ip_address::parse(const char* text)
{
	// A null text gets length 0, which the other parse refuses without reading it.
	bool parsed = parse(text, text ? strlen(text) : 0);
	if (!parsed)
		value = 0;
	return parsed;
}

ip_address& ip_address::operator+=(int n)
{
	value = htonl(host_order() + static_cast<uint32_t>(n));
	return *this;
}

bool operator<(const ip_address& a, const ip_address& b)
{
	return a.host_order() < b.host_order();
}

ostream& operator<<(ostream& stream, const ip_address& address)
{
	return stream << address.to_string();
}
