#pragma once

#include <stdint.h>

// Package files store their integers little-endian and unaligned.

inline uint16_t read_le16(const char* bytes)
{
	const uint8_t* b = reinterpret_cast<const uint8_t*>(bytes);
	return static_cast<uint16_t>(b[0] | b[1] << 8);
}

inline uint32_t read_le32(const char* bytes)
{
	const uint8_t* b = reinterpret_cast<const uint8_t*>(bytes);
	return b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24;
}
