#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>

// The bytes as lower-case hex digits, two a byte, as the digest tools print
// them.
inline std::string hex_text(const uint8_t* bytes, size_t count)
{
	static const char digits[] = "0123456789abcdef";
	std::string text;
	for (size_t index = 0; index < count; ++index) {
		text += digits[bytes[index] >> 4];
		text += digits[bytes[index] & 15];
	}
	return text;
}
