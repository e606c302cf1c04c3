/*
 * Parses, prints and orders six-byte addresses. The parser first splits the text into runs of hex
 * digits, then converts them, letting the number of runs decide how many bytes each may or must
 * fill. The result is built in a work array and copied at the end, so a refused text changes
 * nothing.
 */
#include "mac_address.hpp"

#include "ostream.hpp"
#include "startup.hpp"

#include <stdio.h>
#include <string.h>

const uint32_t mac_group_bytes[7] = {0, 1, 3, 2, 1, 1, 1};

mac_address mac_broadcast;

static_initialiser(STARTUP_MAC_BROADCAST) void init_mac_broadcast()
{
	memset(mac_broadcast.bytes, 0xFF, sizeof mac_broadcast.bytes);
}

string mac_address::to_string() const
{
	char text[32];
	snprintf(text, sizeof text, "%02X:%02X:%02X:%02X:%02X:%02X", bytes[0], bytes[1], bytes[2], bytes[3], bytes[4],
		 bytes[5]);
	return string(text);
}

static int hex_value(char c)
{
	if (c >= '0' && c <= '9')
		return c - '0';
	if (c >= 'a' && c <= 'f')
		return c - 'a' + 10;
	if (c >= 'A' && c <= 'F')
		return c - 'A' + 10;
	return -1;
}

bool mac_address::parse(const char* text, size_t length)
{
	struct group {
		const char* digits;
		size_t length;
	};
	// The groups point into the caller's text; nothing is copied.
	group groups[6];
	size_t group_count = 0;
	char separator = 0;
	size_t digits = 0; // of the group being scanned
	const char* group_start = text;
	size_t end = 0;
	while (end < length && text[end] != '\0')
		++end;
	if (end == 0)
		return false;
	for (size_t i = 0; i < end; ++i) {
		char c = text[i];
		if (hex_value(c) >= 0) {
			if (digits++ == 0)
				group_start = text + i;
			continue;
		}
		if (c != ':' && c != '-' && c != '.')
			return false;
		if (!separator)
			separator = c;
		// The first separator fixes the kind for the whole text. An empty group is refused, and so
		// is a sixth separator: the last group is stored after the loop, so at most five may be
		// stored here.
		if (c != separator || digits == 0 || group_count == 5)
			return false;
		groups[group_count++] = {group_start, digits};
		digits = 0;
	}
	if (digits == 0)
		return false; // ends with a separator
	groups[group_count++] = {group_start, digits};

	// With '.' nothing is widened; otherwise short groups are widened to
	// the size that the group count asks for.
	size_t most = separator == '.' ? mac_group_bytes[group_count] : 6;
	// For 1:2:3 the table gives 2, so each group is widened to two bytes and the result is
	// 00:01:00:02:00:03. With dots, 1.2.3 fills only three bytes and fails at the final count.
	size_t fewest = separator == '.' ? 1 : mac_group_bytes[group_count];
	uint8_t work[6];
	size_t filled = 0;
	for (size_t g = 0; g < group_count; ++g) {
		size_t room = 6 - filled;
		if (room == 0)
			return false;
		size_t cap = room < most ? room : most;
		// Rounds up, because an odd last digit becomes a byte of its own: 123 takes two bytes, 12
		// and 03.
		size_t group_bytes = (groups[g].length + 1) / 2;
		if (group_bytes > cap)
			return false;
		// Padding stops at the room left, so that widening cannot run past the end of work.
		size_t low = cap < fewest ? cap : fewest;
		for (size_t padding = group_bytes; padding < low; ++padding)
			work[filled++] = 0;
		const char* p = groups[g].digits;
		for (size_t left = groups[g].length; left > 0;) {
			if (left >= 2) {
				work[filled++] = static_cast<uint8_t>(hex_value(p[0]) << 4 | hex_value(p[1]));
				p += 2;
				left -= 2;
			} else {
				work[filled++] = static_cast<uint8_t>(hex_value(p[0]));
				left = 0;
			}
		}
	}
	// Too many bytes were refused inside the loop; this catches too few, as in 1:2:3:4, whose four
	// groups are not widened.
	if (filled != 6)
		return false;
	memcpy(bytes, work, 6);
	return true;
}

bool mac_address::parse(const char* text)
{
	memset(bytes, 0, sizeof bytes);
	bool parsed = parse(text, strlen(text));
	if (!parsed)
		memset(bytes, 0, sizeof bytes);
	return parsed;
}

bool mac_address::is_zero() const
{
	for (uint8_t byte : bytes)
		if (byte)
			return false;
	return true;
}

int mac_address::compare(const mac_address& a, const mac_address& b)
{
	// The first differing byte decides, so the order is that of the printed text.
	for (size_t i = 0; i < 6; ++i)
		if (a.bytes[i] != b.bytes[i])
			return a.bytes[i] < b.bytes[i] ? -1 : 1;
	return 0;
}

bool operator<(const mac_address& a, const mac_address& b)
{
	return mac_address::compare(a, b) < 0;
}

ostream& operator<<(ostream& stream, const mac_address& address)
{
	return stream << address.to_string();
}
