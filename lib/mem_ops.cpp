#include "mem_ops.hpp"

#include <malloc.h>
#include <stdlib.h>

static void default_on_move(void*, void*) {}

static size_t default_usable_size(void*, void* block)
{
	return block ? malloc_usable_size(block) : 0;
}

static void default_free(void*, void* block)
{
	free(block);
}

static void* default_realloc(void*, void* block, size_t size)
{
	return realloc(block, size);
}

static void* default_malloc(void*, size_t size)
{
	return malloc(size);
}

// Filled at compile time, so that it is ready before any static initialiser.
// clang-format off
mem_ops_table mem_ops = {
	default_on_move,
	default_usable_size,
	default_free,
	default_realloc,
	default_malloc,
};
// clang-format on
