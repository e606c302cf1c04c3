/*
 * Stands between the program's allocation calls and the system's allocator under the linker's
 * __wrap_ and __real_ names. The living recorder picks the size that fails and collects freed
 * blocks; without one, calls pass straight through.
 */
#include "system_allocator.hpp"

#include <stdlib.h>

extern "C" {
void* __real_malloc(size_t size);
void* __real_calloc(size_t count, size_t size);
void* __real_aligned_alloc(size_t alignment, size_t size);
void __real_free(void* block);
}

static system_allocator_recorder* active = nullptr;

system_allocator_recorder::system_allocator_recorder()
{
	active = this;
}

system_allocator_recorder::~system_allocator_recorder()
{
	active = nullptr;
}

bool system_allocator_recorder::was_freed(const void* block) const
{
	// freed_count goes on past the array's end, so both limits are needed.
	for (size_t index = 0; index < freed_count && index < freed_capacity; ++index)
		if (freed[index] == block)
			return true;
	return false;
}

static bool fails(size_t size)
{
	return active && active->failing_size != 0 && size == active->failing_size;
}

extern "C" {

void* __wrap_malloc(size_t size)
{
	return fails(size) ? nullptr : __real_malloc(size);
}

void* __wrap_calloc(size_t count, size_t size)
{
	return fails(count * size) ? nullptr : __real_calloc(count, size);
}

void* __wrap_aligned_alloc(size_t alignment, size_t size)
{
	return fails(size) ? nullptr : __real_aligned_alloc(alignment, size);
}

void __wrap_free(void* block)
{
	if (active && block) {
		// A fixed array, because an allocation made here would come back into these wrappers.
		if (active->freed_count < system_allocator_recorder::freed_capacity)
			active->freed[active->freed_count] = block;
		++active->freed_count;
	}
	__real_free(block);
}
}
