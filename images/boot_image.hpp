#pragma once

#include <stdint.h>

// One boot image that the server carries in its read-only data.
struct boot_image {
	uint32_t id;
	const char* arch; // null in the record that ends a table
	const uint8_t* start;
	uint32_t size;
};

// The ten images in table order, then the end record, whose start is the end
// of the last image. The bytes of the images lie back to back in the program
// and are never copied. An image that the build was not given has size 0.
extern "C" const boot_image boot_image_table[];
