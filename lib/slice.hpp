#pragma once

#include <stdint.h>

// A view of bytes that belong to something else; it owns nothing and stays
// valid only while those bytes stay where they are.
struct slice {
	const char* pointer;
	uint32_t length;
};
