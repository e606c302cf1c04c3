#pragma once

// The system allocator as the code of a test program calls it. A program
// built with fernload_wrap_system_allocator (cmake/fernload_test.cmake) is
// linked with --wrap for malloc, calloc, aligned_alloc and free, so that the
// calls of its own objects and of the libraries' objects come here first and
// then go on to the system's allocator. While a recorder lives, allocations
// of one size fail and the blocks freed are recorded; the blocks that mem_ops
// hands out come from malloc too.

#include <stddef.h>

class system_allocator_recorder {
public:
	system_allocator_recorder();
	~system_allocator_recorder();
	system_allocator_recorder(const system_allocator_recorder&) = delete;
	system_allocator_recorder& operator=(const system_allocator_recorder&) = delete;

	// Whether a free of this block came while the recorder lived (among
	// the first freed_capacity frees).
	bool was_freed(const void* block) const;

	// Allocations of exactly this many bytes give null; 0 lets all pass.
	size_t failing_size = 0;
	// Frees of blocks that are not null; the first freed_capacity of them
	// are kept, every one is counted.
	static constexpr size_t freed_capacity = 64;
	const void* freed[freed_capacity];
	size_t freed_count = 0;
};
