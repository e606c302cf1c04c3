/*
 * Stores the message before aborting, so that it is in memory when the process stops; the
 * allocation wrappers therefore never return null.
 */
#include "fatal.hpp"

#include <stdlib.h>

const char* fatal_message = nullptr;

void fatal(const char* message)
{
	fatal_message = message;
	abort();
}

void* malloc_or_fatal(size_t size, const char* message)
{
	void* block = malloc(size);
	if (!block)
		fatal(message);
	return block;
}

void* calloc_or_fatal(size_t size, const char* message)
{
	void* block = calloc(1, size);
	if (!block)
		fatal(message);
	return block;
}
