#pragma once

#include <stddef.h>

// Running out of memory is fatal: the failing operation leaves its message in
// fatal_message, for a debugger or a core dump, and the process aborts.
// Nothing prints the message.
extern const char* fatal_message;

[[noreturn]] void fatal(const char* message);

// The blocks that come from the system allocator directly, not through
// mem_ops (list sentinels and nodes, tree nodes, the server's records,
// stream buffers): malloc, and calloc of one zero-filled block, whose null
// result is fatal with the message of the operation that asked.
void* malloc_or_fatal(size_t size, const char* message);
void* calloc_or_fatal(size_t size, const char* message);
