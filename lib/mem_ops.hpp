#pragma once

#include <stddef.h>

// The process-wide table through which strings and vectors obtain, resize,
// release and measure their blocks. Every entry gets the owning container
// first: a string's block pointer or a vector's pair of pointers.
struct mem_ops_table {
	void (*on_move)(void* destination, void* source);
	size_t (*usable_size)(void* owner, void* block);
	void (*free)(void* owner, void* block);
	void* (*realloc)(void* owner, void* block, size_t size);
	void* (*malloc)(void* owner, size_t size);
};

extern mem_ops_table mem_ops;
