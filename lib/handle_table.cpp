/*
 * Clears a static table of handles at start-up and registers its release for exit, which runs in
 * the reverse order: last record first, and in each record the second handle before the first.
 */
#include "handle_table.hpp"

#include "startup.hpp"

#include <stdlib.h>

// Plain data: static storage starts zeroed and no C++ constructor runs.
handle_record handle_table[handle_table_size];

void object_handle::release()
{
	if (flag == 0 && object)
		object->on_release();
	// With both fields cleared, releasing the handle again does nothing.
	flag = 0;
	object = nullptr;
}

void destroy_handle_table()
{
	for (uint32_t i = handle_table_size; i-- > 0;) {
		handle_table[i].second.release();
		handle_table[i].first.release();
	}
}

static_initialiser(STARTUP_HANDLE_TABLE) void init_handle_table()
{
	for (handle_record& record : handle_table) {
		record.first = object_handle{0, nullptr};
		record.second = object_handle{0, nullptr};
	}
	atexit(destroy_handle_table);
}
