#pragma once

#include <stdint.h>

// The objects that handles point at belong to no class of this system; all
// a handle needs of one is the fourth operation of its table, which a release
// calls.
class handle_object {
public:
	virtual void first_operation() = 0;
	virtual void second_operation() = 0;
	virtual void third_operation() = 0;
	virtual void on_release() = 0;
};

struct object_handle {
	uint32_t flag;
	handle_object* object;

	// With flag 0 and an object, calls its on_release; then clears both.
	void release();
};

struct handle_record {
	uint32_t word;
	object_handle first;
	object_handle second;
};

// 65 records, zeroed before main and released at exit; nothing fills them.
// Kept unread: start-up and exit go through it in their fixed order.
const uint32_t handle_table_size = 65;
extern handle_record handle_table[handle_table_size];

void destroy_handle_table();
